#include "download_claim.h"

#include <vector>

#include "hex_text.h"

namespace {

// Local\: one session's receivers; names of another user's session are apart.
const wchar_t kClaimPrefix[] = L"Local\\OrvexRdCli.Download.";

template <typename T>
std::wstring HexOf(T value) {
    return win32::HexBytes(&value, sizeof value);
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
               win32::HexBytes(identity->id128, sizeof identity->id128);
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
    mutex_.reset(CreateMutexW(nullptr, FALSE, name.c_str()));
    heldByAnother_ = mutex_ && GetLastError() == ERROR_ALREADY_EXISTS;
}

DownloadClaim::~DownloadClaim() = default;

void DownloadClaim::DiscardClaimedFile() const {
    if (!identityKnown_) {
        SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path_.c_str());
        return;
    }
    // The check and the delete go through one handle, so that the file
    // deleted is the file compared.
    win32::UniqueHandle file(CreateFileW(path_.c_str(),
                                         DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return;
    FileIdentity now;
    if (ReadHandleIdentity(file.get(), now) &&
        CompareFileIdentities(identity_, now) == FileMatch::Same) {
        FILE_BASIC_INFO basic = {};
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        SetFileInformationByHandle(file.get(), FileBasicInfo, &basic, sizeof basic);
        FILE_DISPOSITION_INFO disposition = {TRUE};
        SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition,
                                   sizeof disposition);
    }
}
