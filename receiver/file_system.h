// What the file system says about a path or an open file: the full form of
// the path, what kind of thing it names, which file it is and the name that
// file has on disk.
#pragma once

#include <windows.h>

#include <string>

// The full, long form of a path (as far as Windows can tell, against the
// current folder of this moment); the path itself when it cannot be resolved.
std::wstring FullPathOf(const std::wstring& p);

// `path` in a form that Windows accepts beyond MAX_PATH characters ("\\?\"
// before a full path, "\\?\UNC\" for a share); shorter paths unchanged.
std::wstring ExtendedLengthForm(const std::wstring& path);

// What a path names, as far as the receiver is concerned: a document must be
// a regular file on a disk, not a folder, a device (a reserved name such as
// CON.txt in any folder, or any handle that is not a disk file) or a pipe.
enum class PathKind { Missing, RegularFile, Other };
PathKind KindOfPath(const std::wstring& path);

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

// The name (last part of the path) that the open file has on disk now, as
// the file system spells it; empty when the system cannot tell.
std::wstring NameOnDisk(HANDLE file);
// The same for the file or folder at `path`.
std::wstring NameOnDiskAt(const std::wstring& path);
