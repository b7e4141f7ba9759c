#include "file_system.h"

#include <cstring>
#include <vector>

#include "path_functions.h"
#include "unique_resource.h"

namespace {

// FileIdInfo of FILE_INFO_BY_HANDLE_CLASS and its FILE_ID_INFO, which the
// Windows 7 headers leave out; Windows 7 itself refuses the class.
const FILE_INFO_BY_HANDLE_CLASS kFileIdInfo = static_cast<FILE_INFO_BY_HANDLE_CLASS>(18);
struct FileIdInfo {
    ULONGLONG volumeSerialNumber;
    BYTE fileId[16];
};

// Attribute access takes no part in sharing checks; backup semantics open a
// folder as well.
win32::UniqueHandle OpenForAttributes(const std::wstring& path) {
    return win32::UniqueHandle(CreateFileW(
        path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

}  // namespace

std::wstring FullPathOf(const std::wstring& p) {
    DWORD n = GetFullPathNameW(p.c_str(), 0, nullptr, nullptr);
    if (n == 0) return p;
    std::vector<wchar_t> full(n + 1, L'\0');
    n = GetFullPathNameW(p.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0 || n >= full.size()) return p;
    std::wstring result(full.data(), n);
    // Short (8.3) and long forms of one name compare equal only in long form.
    DWORD longLength = GetLongPathNameW(result.c_str(), nullptr, 0);
    if (longLength != 0) {
        std::vector<wchar_t> longer(longLength + 1, L'\0');
        DWORD got =
            GetLongPathNameW(result.c_str(), longer.data(), static_cast<DWORD>(longer.size()));
        if (got != 0 && got < longer.size()) result.assign(longer.data(), got);
    }
    return result;
}

std::wstring ExtendedLengthForm(const std::wstring& path) {
    if (path.size() < MAX_PATH || path.compare(0, 4, L"\\\\?\\") == 0) return path;
    if (path.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + path.substr(2);
    return L"\\\\?\\" + path;
}

PathKind KindOfPath(const std::wstring& path) {
    // CON, CONIN$ and CONOUT$ (with any extension, in any folder) have file
    // attributes but open the console, which a program without one cannot
    // open at all: the name alone tells that they are devices, and a device
    // is never opened here.
    if (IsReservedDeviceName(path)) return PathKind::Other;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::Missing;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::Other;
    win32::UniqueHandle handle = OpenForAttributes(path);
    if (!handle) {
        // A file held by another program, or one that this user may not
        // open, is still a file; any other failure tells of no disk file.
        const DWORD error = GetLastError();
        return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED
                   ? PathKind::RegularFile
                   : PathKind::Other;
    }
    // Devices (NUL, COM1, a pipe) have attributes too: only a file on a disk
    // is a document.
    BY_HANDLE_FILE_INFORMATION info = {};
    if (GetFileType(handle.get()) == FILE_TYPE_DISK &&
        GetFileInformationByHandle(handle.get(), &info) &&
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return PathKind::RegularFile;
    }
    return PathKind::Other;
}

FileIdentity UsableFormsOf(const FileIdentity& identity) {
    FileIdentity usable = identity;
    if (usable.hasId128) {
        bool allZero = true;
        bool allOnes = true;
        for (BYTE b : usable.id128) {
            allZero = allZero && b == 0x00;
            allOnes = allOnes && b == 0xFF;
        }
        if (allZero || allOnes) usable.hasId128 = false;
    }
    if (usable.hasIndex && (usable.index == 0 || usable.index == ~0ULL)) usable.hasIndex = false;
    return usable;
}

FileMatch CompareFileIdentities(const FileIdentity& first, const FileIdentity& second) {
    const FileIdentity a = UsableFormsOf(first);
    const FileIdentity b = UsableFormsOf(second);
    if (a.hasId128 && b.hasId128) {
        return a.volume128 == b.volume128 && memcmp(a.id128, b.id128, sizeof a.id128) == 0
                   ? FileMatch::Same
                   : FileMatch::Different;
    }
    if (a.hasIndex && b.hasIndex) {
        return a.volumeSerial == b.volumeSerial && a.index == b.index ? FileMatch::Same
                                                                      : FileMatch::Different;
    }
    return FileMatch::Unknown;
}

bool ReadHandleIdentity(HANDLE file, FileIdentity& identity) {
    FileIdentity found;
    FileIdInfo id = {};
    if (GetFileInformationByHandleEx(file, kFileIdInfo, &id, sizeof id)) {
        found.hasId128 = true;
        found.volume128 = id.volumeSerialNumber;
        memcpy(found.id128, id.fileId, sizeof found.id128);
    }
    BY_HANDLE_FILE_INFORMATION info = {};
    if (GetFileInformationByHandle(file, &info)) {
        found.hasIndex = true;
        found.volumeSerial = info.dwVolumeSerialNumber;
        found.index = (static_cast<ULONGLONG>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    }
    found = UsableFormsOf(found);
    if (!found.hasId128 && !found.hasIndex) return false;
    identity = found;
    return true;
}

bool ReadFileIdentity(const std::wstring& path, FileIdentity& identity) {
    win32::UniqueHandle file = OpenForAttributes(path);
    return file && ReadHandleIdentity(file.get(), identity);
}

std::wstring NameOnDisk(HANDLE file) {
    // Without the volume ("\docs\Report.doc"): the name is all that is read,
    // and no drive letter needs to be found for it.
    const DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_NONE;
    DWORD needed = GetFinalPathNameByHandleW(file, nullptr, 0, flags);
    if (needed == 0) return std::wstring();
    std::vector<wchar_t> path(needed + 1, L'\0');
    const DWORD got =
        GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()), flags);
    if (got == 0 || got >= path.size()) return std::wstring();
    return FileNameOf(std::wstring(path.data(), got));
}

std::wstring NameOnDiskAt(const std::wstring& path) {
    win32::UniqueHandle file = OpenForAttributes(path);
    return file ? NameOnDisk(file.get()) : std::wstring();
}
