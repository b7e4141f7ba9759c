// Saving a downloaded document where the user wants it: the Save As dialog,
// clearing an existing target, and the move.
#pragma once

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
// Choosing the downloaded file itself leaves it in place and counts as Saved.
// Failures after the dialog are shown in "DELETE ERROR" and "MOVE ERROR"
// boxes and leave `source` where it is.
SaveOutcome SaveDownloadedDocument(std::wstring& name, const kaltLog& log,
                                   const std::wstring& source, std::wstring& directory);

// The name as the dialog's buffer can hold it: cut to 259 characters.
std::wstring ProposedNameForDialog(const std::wstring& name);

// True when two full paths name the same file: equal without regard to case.
bool IsSameDocumentPath(const std::wstring& fullA, const std::wstring& fullB);

// The full, long form of a path (as far as Windows can tell); the path itself
// when it cannot be resolved.
std::wstring FullPathOf(const std::wstring& path);
