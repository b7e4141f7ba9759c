// Saving a downloaded document where the user wants it: the Save As dialog,
// clearing an existing target, and the move.
#pragma once

#include <windows.h>

#include <string>

#include "kalt_log.h"

enum class SaveOutcome {
    Saved,      // the document lies at the chosen target
    Cancelled,  // the user closed the Save As dialog without choosing
    Failed,     // the dialog failed, or the target could not be cleared or reached
};

// The Save As dialog holds this many characters, the terminator included.
const size_t kSaveAsBufferChars = 260;

// Shows Save As with `name` proposed in `directory`, deletes an existing
// target (the dialog has asked about overwriting), moves `source` there and
// logs each step through log.WriteInfo. On Saved, `directory` (with trailing
// backslash) and `name` describe the target; otherwise they are unchanged.
// Choosing the downloaded file itself, under whatever path, leaves it in
// place and counts as Saved. An existing target is kept when `source` is no
// longer there (the move then fails).
// Failures after the dialog are shown in "DELETE ERROR" and "MOVE ERROR"
// boxes and leave `source` where it is.
SaveOutcome SaveDownloadedDocument(std::wstring& name, const kaltLog& log,
                                   const std::wstring& source, std::wstring& directory);

// The name as the dialog's buffer can hold it: cut to 259 characters.
std::wstring ProposedNameForDialog(const std::wstring& name);

// True when two full paths name the same file: equal without regard to case.
bool IsSameDocumentPath(const std::wstring& fullA, const std::wstring& fullB);

// Which file an open handle reaches, as the file system numbers it: the
// volume and the file's number on it, in the forms that Windows could give.
struct FileIdentity {
    bool hasId128 = false;  // FILE_ID_INFO (Windows 8 and later; unique on ReFS too)
    ULONGLONG volume128 = 0;
    BYTE id128[16] = {};
    bool hasIndex = false;  // BY_HANDLE_FILE_INFORMATION
    DWORD volumeSerial = 0;
    ULONGLONG index = 0;
};

enum class FileMatch { Same, Different, Unknown };

// Compares the richest form that both identities have; Unknown when they
// share none.
FileMatch CompareFileIdentities(const FileIdentity& a, const FileIdentity& b);

// The identity of the file or folder at `path`, read through a handle that
// asks for attributes only and shares everything, so that it stands in the
// way of no one. False, and `identity` untouched, when it cannot be opened or
// the file system tells nothing.
bool ReadFileIdentity(const std::wstring& path, FileIdentity& identity);

// True when `source` and `target` are one file, however each is spelt (a
// folder link, a junction, a second drive letter for one folder): by
// identity when both can be asked, otherwise by their full paths.
bool IsSameDocument(const std::wstring& source, const std::wstring& target);
