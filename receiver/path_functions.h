// Splitting paths into directory, file name, stem and extension, and the
// names Windows gives and refuses. Colon and backslash separate; a forward
// slash is an ordinary character; a "." counts only inside the file name.
// Plain text functions: no system call, no Windows header.
#pragma once

#include <string>

// p up to and including its last separator; empty when it has none.
std::wstring DirectoryOf(const std::wstring& p);
// p after its last separator; p itself when it has none.
std::wstring FileNameOf(const std::wstring& p);
// The file name after its last "."; empty when the name has no ".".
std::wstring ExtensionOf(const std::wstring& p);
// The file name before its last "."; empty (not the whole name) when the name
// has no ".".
std::wstring StemOf(const std::wstring& p);

// The name that a file named `fileName` gets on disk: Windows drops trailing
// dots and spaces from the last part of a path ("a.exe . ." is "a.exe").
std::wstring StoredFileName(const std::wstring& fileName);

// True when the last part of `path` names a device rather than a file, in
// any folder and with any extension, as Windows reads it: CON, PRN, AUX, NUL,
// COM1 to COM9, LPT1 to LPT9 (also with the superscript digits 1 to 3),
// CONIN$ and CONOUT$, in any case, followed by nothing, by spaces, or by a
// "." or ":" and anything ("CON.txt", "nul .doc.x", "C:\dl\Com1.tmp").
bool IsReservedDeviceName(const std::wstring& path);

// The most one part of a path may hold on the file systems the receiver
// writes to: NTFS counts 255 UTF-16 units; Linux file systems (under Wine,
// and behind a Samba share) count 255 bytes of UTF-8.
const size_t kMaxNameUnits = 255;
const size_t kMaxNameBytes = 255;
// The UTF-8 length of `name` (a lone surrogate counts three bytes).
size_t Utf8Length(const std::wstring& name);

// `name` followed by `mark`, shortened so that it fits one part of a path:
// the stem loses characters from its end (never half a surrogate pair) and
// the extension stays, or, when the extension leaves no room, the whole name
// loses its end. Windows reads a "/" as a separator: only the part after the
// last one counts and is shortened, what comes before it stays. The mark
// always stays whole. A shortened name is never a device name (unless
// `name` is one), and never `name` itself in any case of its letters (a
// name that already ends with the mark loses one more character). Empty
// when not even the mark fits.
std::wstring NameWithMark(const std::wstring& name, const std::wstring& mark);

// The name of a file that process `processId` puts beside a file named
// `fileName` in the same folder: the name as Windows stores it, with the
// mark ".~<process id>", "-<attempt>" after it unless the attempt is 0, and
// `tail` (numbers in upper-case hexadecimal), shortened by NameWithMark.
// Different processes, attempts and tails of the receiver (none, ".tmp")
// give different names, and none is the file's own.
std::wstring SideFileName(const std::wstring& fileName, unsigned long processId, unsigned attempt,
                          const wchar_t* tail);
