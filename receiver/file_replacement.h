// Saving a downloaded document where the user wants it: the Save As dialog,
// and putting the download in the place of the chosen file.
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

// The file system calls that move files while a download is put in place:
// the system's own. Each answers false, with the thread's last error set,
// when it fails; tests derive their own to make failures happen at any step.
class PlacementCalls {
  public:
    virtual ~PlacementCalls();
    // Renames the open `file` (opened with DELETE access) to the full path
    // `to`; over a file already there only when `replace` is true.
    virtual bool RenameFile(HANDLE file, const std::wstring& to, bool replace) const;
    // Gives the file at `existing` the second name `link` (a hard link); fails
    // when `link` is taken.
    virtual bool CreateLink(const std::wstring& link, const std::wstring& existing) const;
    // Renames the file at `from` to `to`; fails when `to` is taken.
    virtual bool MovePath(const std::wstring& from, const std::wstring& to) const;
};

// What became of a download that was to take the place of `target`.
struct Placement {
    bool placed = false;
    // When placed: the target's name as the file system stores it (without
    // the trailing dots and spaces that Windows drops).
    std::wstring name;
    // When not placed: the title and text of the box that tells the user.
    const wchar_t* failureTitle = nullptr;
    std::wstring failureText;
    // When not placed: where the download is now (its own path, unless it
    // could not be brought back there).
    std::wstring downloadAt;
};

// Puts the download `source` at `target` (`targetExists`: the user chose an
// existing file and agreed to replace it) and logs each step through
// log.WriteInfo, each entry in one piece.
//
// The download first goes to a temporary name of this process in the
// target's folder: renamed there on the same volume, copied and flushed to
// disk across volumes. An existing file then gets a second name (a hard
// link, "<name>.~<process id>"), and one rename puts the download over it,
// so that at the target's name there is at every moment the whole old file
// or the whole new one. On a volume without hard links (FAT, exFAT) the
// existing file is renamed aside instead, and for a moment the name is free.
// The old file goes only once the new one is in place; on any failure all is
// undone: the existing file keeps its name and its attributes (read-only
// included), the download goes back to its own path, and only what this
// process made (its temporary file, the second name) is removed.
Placement PlaceDownload(const std::wstring& source, const std::wstring& target, bool targetExists,
                        const kaltLog& log, const PlacementCalls& calls = PlacementCalls());

// The names this process gives a file in the folder of `target` while it
// replaces it: "<name>.~<process id>" for the existing file and
// "<name>.~<process id>.tmp" for the download on its way, with "-1", "-2",
// ... after the process id when the name is taken (numbers in hexadecimal).
// Built from the name as Windows stores it, shortened to fit one part of a
// path, and in extended-length form when the path is that long.
std::wstring AsideNameFor(const std::wstring& target, DWORD processId, unsigned attempt);
std::wstring TemporaryNameFor(const std::wstring& target, DWORD processId, unsigned attempt);

// Shows Save As with `name` proposed in `directory` and puts the download
// `source` at the chosen target (see PlaceDownload); the dialog has asked
// about overwriting an existing file. On Saved, `directory` (with trailing
// backslash) and `name` (as stored on disk) describe the target; otherwise
// they are unchanged. Choosing the downloaded file itself, under whatever
// path, leaves it in place and counts as Saved. Failures after the dialog
// are shown in "DELETE ERROR" (the existing target could not be made room
// for) and "MOVE ERROR" boxes; `downloadAt` then says where the download is.
SaveOutcome SaveDownloadedDocument(std::wstring& name, const kaltLog& log,
                                   const std::wstring& source, std::wstring& directory,
                                   std::wstring* downloadAt = nullptr);

// The name as the dialog's buffer can hold it: cut to 259 characters.
std::wstring ProposedNameForDialog(const std::wstring& name);

// True when two full paths name the same file: equal without regard to case.
bool IsSameDocumentPath(const std::wstring& fullA, const std::wstring& fullB);

// True when `source` and `target` are one file, however each is spelt (a
// folder link, a junction, a second drive letter for one folder): by
// identity when both can be asked, otherwise by their full paths.
bool IsSameDocument(const std::wstring& source, const std::wstring& target);
