#include "file_replacement.h"

#include <windows.h>
#include <commdlg.h>
#include <shlwapi.h>

#include <vector>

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

std::wstring FullPathOf(const std::wstring& path) {
    DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::vector<wchar_t> full(n + 1, L'\0');
    n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0 || n >= full.size()) return path;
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

    if (IsSameDocumentPath(FullPathOf(source), FullPathOf(target))) {
        // Deleting the "existing" target would delete the download itself.
        LogStep(log, kSameFile, target);
        directory = DirectoryOf(target);
        name = FileNameOf(target);
        return SaveOutcome::Saved;
    }

    if (PathFileExistsW(target.c_str())) {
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
