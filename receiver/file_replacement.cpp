#include "file_replacement.h"

#include <windows.h>
#include <commdlg.h>
#include <shlwapi.h>

#include <cstring>

#include "code_point_mark.h"
#include "path_functions.h"
#include "registry_key.h"
#include "unique_resource.h"

namespace {

const wchar_t kResettingAttribs[] = L"Resetting Attribs on:\n   ";
const wchar_t kDeletingExisting[] = L"Deleting existing file:\n   ";
const wchar_t kMoving[] = L"Moving:\n   ";
const wchar_t kMovingTo[] = L"   to:\n   ";
const wchar_t kMoveSucceeded[] = L"File Move succeeded";
const wchar_t kSameFile[] = L"The chosen file is the downloaded file; it stays in place:\n   ";
const wchar_t kDeleteErrorTitle[] = L"DELETE ERROR";
const wchar_t kDeleteErrorText[] = L"Existing file could not be deleted:\n   ";
const wchar_t kMoveErrorTitle[] = L"MOVE ERROR";
const wchar_t kMoveErrorText[] = L"File could not be moved:\n   ";
const wchar_t kNotPutBack[] =
    L"Error - The existing file could not be put back; it is kept at:\n   ";
const wchar_t kNotRemoved[] = L"Error - The replaced file could not be removed; it is at:\n   ";

// FileIdInfo of FILE_INFO_BY_HANDLE_CLASS and its FILE_ID_INFO, which the
// Windows 7 headers leave out; Windows 7 itself refuses the class.
const FILE_INFO_BY_HANDLE_CLASS kFileIdInfo = static_cast<FILE_INFO_BY_HANDLE_CLASS>(18);
struct FileIdInfo {
    ULONGLONG volumeSerialNumber;
    BYTE fileId[16];
};

// A heading entry and its indented continuation line.
void LogStep(const kaltLog& log, const wchar_t* heading, const std::wstring& path) {
    log.WriteInfo(heading, false, true);
    log.WriteInfo(path, true, false);
}

void ShowFailure(const wchar_t* title, const std::wstring& text, DWORD error) {
    const std::wstring message = text + L"\n   " + kaltClasses::Win32::GetErrorText(error);
    MessageBoxW(nullptr, message.c_str(), title, MB_OK);
}

void RestoreAttributes(const std::wstring& path, DWORD attributes) {
    if (attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(path.c_str(), attributes);
}

// The user's existing file while the download takes its place.
struct SetAside {
    std::wstring target;  // where it was, and goes back to on failure
    std::wstring aside;   // where it is meanwhile; empty when nothing was set aside
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
};

// "<target>.~<process id>" and, when that is taken, "-1", "-2", ... after
// it, the numbers in hexadecimal.
std::wstring AsideName(const std::wstring& target, unsigned attempt) {
    std::wstring aside = target + L".~" + win32::HexDigits(GetCurrentProcessId());
    if (attempt != 0) aside += L"-" + win32::HexDigits(attempt);
    return ExtendedLengthForm(aside);
}

// Renames the existing target to a free name beside it: a rename within one
// folder copies nothing and needs no space, and unlike a delete it can be
// undone. It fails where a delete would (a file held open without delete
// sharing, a folder, no right to delete), and then nothing has changed.
bool MoveAside(const std::wstring& target, DWORD attributes, SetAside& existing, DWORD& error) {
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = ERROR_ACCESS_DENIED;  // what deleting a folder as a file reports
        return false;
    }
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::wstring aside = AsideName(target, attempt);
        if (MoveFileExW(target.c_str(), aside.c_str(), 0)) {
            existing.target = target;
            existing.aside = aside;
            existing.attributes = attributes;
            return true;
        }
        error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return false;
    }
    return false;
}

// The existing file back under its name, with the attributes it had; an
// error entry says where it is when that cannot be done.
void PutBack(const SetAside& existing, const kaltLog& log) {
    if (existing.aside.empty()) return;
    if (MoveFileExW(existing.aside.c_str(), existing.target.c_str(), 0)) {
        RestoreAttributes(existing.target, existing.attributes);
        return;
    }
    RestoreAttributes(existing.aside, existing.attributes);
    log.WriteError(kNotPutBack + existing.aside);
}

void RemoveReplaced(const SetAside& existing, const kaltLog& log) {
    if (existing.aside.empty()) return;
    if (!DeleteFileW(existing.aside.c_str())) log.WriteError(kNotRemoved + existing.aside);
}

// After a failed move into a free target: a copy across volumes that broke
// off (a full disk) leaves its partial output there. The target was free, so
// whatever is there now came from this move, unless the download itself got
// there (then it is kept): the download still being at `source` shows that
// what lies at the target is a copy.
void RemoveLeftover(const std::wstring& source, const std::wstring& target) {
    if (GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES) return;
    if (GetFileAttributesW(source.c_str()) == INVALID_FILE_ATTRIBUTES) return;
    FileIdentity sourceId;
    FileIdentity targetId;
    if (ReadFileIdentity(source, sourceId) && ReadFileIdentity(target, targetId) &&
        CompareFileIdentities(sourceId, targetId) == FileMatch::Same) {
        return;
    }
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(target.c_str());
}

// MoveFileW to a target that is free: a rename on one volume, a copy and a
// delete across volumes. On failure nothing of the move stays at the target,
// and `error` is the move's own error code.
bool MoveIntoPlace(const std::wstring& source, const std::wstring& target, DWORD& error) {
    if (MoveFileW(source.c_str(), target.c_str())) return true;
    error = GetLastError();
    // Someone else's file took the free name meanwhile: it is not ours to remove.
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) RemoveLeftover(source, target);
    return false;
}

}  // namespace

std::wstring ProposedNameForDialog(const std::wstring& name) {
    return name.substr(0, kSaveAsBufferChars - 1);
}

bool IsSameDocumentPath(const std::wstring& fullA, const std::wstring& fullB) {
    if (fullA.empty() || fullB.empty()) return false;
    return CompareStringOrdinal(fullA.c_str(), static_cast<int>(fullA.size()), fullB.c_str(),
                                static_cast<int>(fullB.size()), TRUE) == CSTR_EQUAL;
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
    // Attribute access takes no part in sharing checks; backup semantics
    // open a folder as well.
    win32::UniqueHandle file(CreateFileW(
        path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file && ReadHandleIdentity(file.get(), identity);
}

bool IsSameDocument(const std::wstring& source, const std::wstring& target) {
    FileIdentity sourceId;
    FileIdentity targetId;
    if (ReadFileIdentity(target, targetId) && ReadFileIdentity(source, sourceId)) {
        const FileMatch match = CompareFileIdentities(sourceId, targetId);
        if (match != FileMatch::Unknown) return match == FileMatch::Same;
    }
    return IsSameDocumentPath(FullPathOf(source), FullPathOf(target));
}

SaveOutcome SaveDownloadedDocument(std::wstring& name, const kaltLog& log,
                                   const std::wstring& source, std::wstring& directory) {
    wchar_t file[kSaveAsBufferChars] = {};
    const std::wstring proposed = ProposedNameForDialog(name);
    proposed.copy(file, proposed.size());

    OPENFILENAMEW ofn = {};
    ofn.lStructSize = OPENFILENAME_SIZE_VERSION_400W;
    ofn.lpstrFile = file;
    ofn.nMaxFile = static_cast<DWORD>(kSaveAsBufferChars);
    ofn.lpstrInitialDir = directory.c_str();
    ofn.Flags = OFN_OVERWRITEPROMPT;
    if (GetSaveFileNameW(&ofn) != 1) {
        // No error code means the user cancelled; anything else (a path too
        // long for the buffer, a dialog that could not be made) is a failure
        // that must not cost the user the download.
        return CommDlgExtendedError() == 0 ? SaveOutcome::Cancelled : SaveOutcome::Failed;
    }
    const std::wstring target = file;
    const bool targetExists = PathFileExistsW(target.c_str()) != FALSE;

    if (targetExists && IsSameDocument(source, target)) {
        // Replacing the "existing" target would replace the download itself.
        LogStep(log, kSameFile, target);
        directory = DirectoryOf(target);
        name = FileNameOf(target);
        return SaveOutcome::Saved;
    }

    // The existing target makes room only for a download that is there to
    // take its place: with the download gone (taken away while the dialog
    // was open) the move below fails and the user keeps the file they had.
    SetAside existing;
    if (targetExists && PathFileExistsW(source.c_str())) {
        LogStep(log, kResettingAttribs, target);
        const DWORD attributes = GetFileAttributesW(target.c_str());
        SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
        LogStep(log, kDeletingExisting, target);
        DWORD error = ERROR_SUCCESS;
        if (!MoveAside(target, attributes, existing, error)) {
            RestoreAttributes(target, attributes);
            ShowFailure(kDeleteErrorTitle, kDeleteErrorText + target, error);
            return SaveOutcome::Failed;
        }
    }

    LogStep(log, kMoving, source);
    log.WriteInfo(kMovingTo, true, true);
    log.WriteInfo(target, true, false);
    DWORD error = ERROR_SUCCESS;
    if (!MoveIntoPlace(source, target, error)) {
        PutBack(existing, log);
        ShowFailure(kMoveErrorTitle, kMoveErrorText + source, error);
        return SaveOutcome::Failed;
    }

    log.WriteInfo(kMoveSucceeded, true, false);
    LogStep(log, kResettingAttribs, target);
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveReplaced(existing, log);
    directory = DirectoryOf(target);
    name = FileNameOf(target);
    return SaveOutcome::Saved;
}

PathKind KindOfPath(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::Missing;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::Other;
    // Devices (NUL, COM1, a pipe) have attributes too: only a file on a disk
    // is a document. A file that cannot be opened even to read its
    // attributes is taken for what its attributes say.
    win32::UniqueHandle handle(CreateFileW(
        path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle) return PathKind::RegularFile;
    BY_HANDLE_FILE_INFORMATION info = {};
    if (GetFileType(handle.get()) == FILE_TYPE_DISK &&
        GetFileInformationByHandle(handle.get(), &info) &&
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return PathKind::RegularFile;
    }
    return PathKind::Other;
}

std::wstring ExtendedLengthForm(const std::wstring& path) {
    if (path.size() < MAX_PATH || path.compare(0, 4, L"\\\\?\\") == 0) return path;
    if (path.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + path.substr(2);
    return L"\\\\?\\" + path;
}
