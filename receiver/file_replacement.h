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

// Shows Save As with `name` proposed in `directory`, replaces an existing
// target (the dialog has asked about overwriting) with `source` and logs
// each step through log.WriteInfo. On Saved, `directory` (with trailing
// backslash) and `name` describe the target; otherwise they are unchanged.
// Choosing the downloaded file itself, under whatever path, leaves it in
// place and counts as Saved.
// An existing target is never lost: it is moved aside under a name of its
// own in its folder, and removed only once the download is in its place.
// When that cannot be done it is put back with the attributes it had. A
// move that fails leaves nothing of its own at the target.
// Failures after the dialog are shown in "DELETE ERROR" (the existing target
// could not be moved out of the way) and "MOVE ERROR" boxes and leave
// `source` where it is.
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
// share none. A form whose number is all zeros or all ones tells nothing
// (some network redirectors give 0 for every file) and counts as absent.
FileMatch CompareFileIdentities(const FileIdentity& a, const FileIdentity& b);

// The same identity without the forms that tell nothing (see above).
FileIdentity UsableFormsOf(const FileIdentity& identity);

// The identity of the file or folder at `path`, read through a handle that
// asks for attributes only and shares everything, so that it stands in the
// way of no one. Only usable forms are kept. False, and `identity`
// untouched, when it cannot be opened or the file system tells nothing.
bool ReadFileIdentity(const std::wstring& path, FileIdentity& identity);
// The same for a file already open (with at least FILE_READ_ATTRIBUTES).
bool ReadHandleIdentity(HANDLE file, FileIdentity& identity);

// True when `source` and `target` are one file, however each is spelt (a
// folder link, a junction, a second drive letter for one folder): by
// identity when both can be asked, otherwise by their full paths.
bool IsSameDocument(const std::wstring& source, const std::wstring& target);

// What a path names, as far as the receiver is concerned: a document must be
// a regular file (not a folder, a device or a pipe).
enum class PathKind { Missing, RegularFile, Other };
PathKind KindOfPath(const std::wstring& path);

// `path` in a form that Windows accepts beyond MAX_PATH characters ("\\?\"
// before a full path, "\\?\UNC\" for a share); shorter paths unchanged.
std::wstring ExtendedLengthForm(const std::wstring& path);
