#include "file_replacement.h"

#include <windows.h>
#include <commdlg.h>
#include <shlwapi.h>

#include <cstring>

#include "path_functions.h"
#include "registry_key.h"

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

}  // namespace

std::wstring ProposedNameForDialog(const std::wstring& name) {
    return name.substr(0, kSaveAsBufferChars - 1);
}

bool IsSameDocumentPath(const std::wstring& fullA, const std::wstring& fullB) {
    if (fullA.empty() || fullB.empty()) return false;
    return CompareStringOrdinal(fullA.c_str(), static_cast<int>(fullA.size()), fullB.c_str(),
                                static_cast<int>(fullB.size()), TRUE) == CSTR_EQUAL;
}

FileMatch CompareFileIdentities(const FileIdentity& a, const FileIdentity& b) {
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

bool ReadFileIdentity(const std::wstring& path, FileIdentity& identity) {
    // Attribute access takes no part in sharing checks; backup semantics
    // open a folder as well.
    HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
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
    CloseHandle(file);
    if (!found.hasId128 && !found.hasIndex) return false;
    identity = found;
    return true;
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
        // Deleting the "existing" target would delete the download itself.
        LogStep(log, kSameFile, target);
        directory = DirectoryOf(target);
        name = FileNameOf(target);
        return SaveOutcome::Saved;
    }

    // The existing target is deleted only to make room for the download:
    // with the download gone (taken away while the dialog was open) the
    // move below fails and the user keeps the file they had.
    if (targetExists && PathFileExistsW(source.c_str())) {
        LogStep(log, kResettingAttribs, target);
        SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
        LogStep(log, kDeletingExisting, target);
        if (!DeleteFileW(target.c_str())) {
            DWORD error = GetLastError();
            std::wstring text =
                kDeleteErrorText + target + L"\n   " + kaltClasses::Win32::GetErrorText(error);
            MessageBoxW(nullptr, text.c_str(), kDeleteErrorTitle, MB_OK);
            return SaveOutcome::Failed;
        }
    }

    LogStep(log, kMoving, source);
    log.WriteInfo(kMovingTo, true, true);
    log.WriteInfo(target, true, false);
    if (!MoveFileW(source.c_str(), target.c_str())) {
        DWORD error = GetLastError();
        std::wstring text =
            kMoveErrorText + source + L"\n   " + kaltClasses::Win32::GetErrorText(error);
        MessageBoxW(nullptr, text.c_str(), kMoveErrorTitle, MB_OK);
        return SaveOutcome::Failed;
    }

    log.WriteInfo(kMoveSucceeded, true, false);
    LogStep(log, kResettingAttribs, target);
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    directory = DirectoryOf(target);
    name = FileNameOf(target);
    return SaveOutcome::Saved;
}
