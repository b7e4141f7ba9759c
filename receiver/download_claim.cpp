#include "download_claim.h"

#include <vector>

namespace {

// Local\: one session's receivers; names of another user's session are apart.
const wchar_t kClaimPrefix[] = L"Local\\OrvexRdCli.Download.";

std::wstring Hex(const BYTE* bytes, size_t count) {
    static const wchar_t kDigits[] = L"0123456789abcdef";
    std::wstring text;
    for (size_t i = 0; i < count; ++i) {
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 0xF]);
    }
    return text;
}

template <typename T>
std::wstring HexOf(T value) {
    return Hex(reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// FNV-1a over the UTF-16 units: a kernel object name holds no backslash and
// at most MAX_PATH characters, a path may hold both.
ULONGLONG PathHash(const std::wstring& path) {
    ULONGLONG hash = 14695981039346656037ULL;
    for (wchar_t c : path) {
        hash ^= static_cast<ULONGLONG>(c);
        hash *= 1099511628211ULL;
    }
    return hash;
}

}  // namespace

std::wstring ClaimNameFor(const FileIdentity* identity, const std::wstring& fullPath) {
    if (identity != nullptr && identity->hasId128) {
        return kClaimPrefix + HexOf(identity->volume128) + L"." +
               Hex(identity->id128, sizeof identity->id128);
    }
    if (identity != nullptr && identity->hasIndex) {
        return kClaimPrefix + HexOf(identity->volumeSerial) + L"." + HexOf(identity->index);
    }
    std::vector<wchar_t> upper(fullPath.begin(), fullPath.end());
    if (!upper.empty()) CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    return std::wstring(kClaimPrefix) + L"path." +
           HexOf(PathHash(std::wstring(upper.begin(), upper.end())));
}

DownloadClaim::DownloadClaim(const std::wstring& fullPath) : path_(fullPath) {
    identityKnown_ = ReadFileIdentity(fullPath, identity_);
    const std::wstring name = ClaimNameFor(identityKnown_ ? &identity_ : nullptr, fullPath);
    // The first receiver makes the object; a later one opens it and learns
    // so. It lives while one of them runs.
    mutex_ = CreateMutexW(nullptr, FALSE, name.c_str());
    heldByAnother_ = mutex_ != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
}

DownloadClaim::~DownloadClaim() {
    if (mutex_ != nullptr) CloseHandle(mutex_);
}

void DownloadClaim::DiscardClaimedFile() const {
    if (!identityKnown_) {
        SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path_.c_str());
        return;
    }
    // The check and the delete go through one handle, so that the file
    // deleted is the file compared.
    HANDLE file = CreateFileW(path_.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    FileIdentity now;
    if (ReadHandleIdentity(file, now) && CompareFileIdentities(identity_, now) == FileMatch::Same) {
        FILE_BASIC_INFO basic = {};
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
        FILE_DISPOSITION_INFO disposition = {TRUE};
        SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
    }
    CloseHandle(file);
}
