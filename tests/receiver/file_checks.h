// What receiver tests look at after a run: the files of a folder, the
// attributes that matter, the system's error texts and the log's lines.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace rdcli_test {

// The names of the files in `folder` (not its subfolders), sorted.
std::vector<std::wstring> FilesIn(const std::wstring& folder);

// The attributes that FILE_ATTRIBUTE_NORMAL clears and that keep a document
// from being changed or seen (Wine reports every plain file as "archive").
DWORD RestrictiveAttributes(const std::wstring& path);

// The system's own text for a code, as the receiver's boxes show it.
std::wstring ErrorText(DWORD code);
// The text without its trailing line breaks and spaces.
std::wstring Trimmed(std::wstring text);

// A log with every timestamp prefix checked and replaced by "T ", every
// continuation line marked "  ".
std::vector<std::string> LogLines(const std::string& bytes);

// The log's own form of a text: what the receiver's log makes of it.
std::string Logged(const std::wstring& text);

}  // namespace rdcli_test
