// How Windows reads the text of the host file path, as pure functions of
// that text (no file system, no Windows headers): whether the path is full,
// what it resolves to, where the climb through its folders stops, and which
// names Windows would store under another name. Also the names of the
// writers' temporary files beside the host file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvex {

// The forms Windows tells paths apart by, before it makes a full path of
// one (the current folder and drive fill in what a relative form leaves
// out). In every form but Literal "\" and "/" both separate names.
enum class PathForm {
    Relative,       // "sub\host.xml", "": below the current folder
    DriveRelative,  // "Z:sub\host.xml": below the current folder of drive Z
    Rooted,         // "\sub\host.xml": below the root of the current drive
    DriveAbsolute,  // "C:\sub\host.xml"
    Unc,            // "\\server\share\host.xml"
    // "\\.\C:\host.xml", "\\.\UNC\server\share\host.xml", and "\\?\" written
    // with a forward slash anywhere in it: normalized like the forms above.
    Device,
    // "\\?\C:\host.xml", "\\?\UNC\server\share\host.xml", exactly so: handed
    // to the file system as written, "\" the only separator.
    Literal,
};

PathForm FormOfPath(const std::wstring& path);

// A full path names the same place whatever the current folder and drive.
bool IsFullPathForm(PathForm form);

// What a host file path stands for, or why it cannot be used.
struct HostFilePath {
    enum class Verdict {
        Ok,
        Empty,
        NotFull,     // a relative, drive-relative or rooted path
        NoFileName,  // ends in a separator, "." or "..", or stops at its root
        // A name ends in a space or a dot: Windows drops them from the last
        // name of a path but keeps them in the names before it, so the
        // folder made and the path written to would differ.
        DroppedEnding,
        // A name Windows does not take as a file or folder name here: one
        // with a colon (a stream of a file), and in a Literal path an empty
        // name, "." or ".." (not resolved there); in a Device path a ".."
        // that would climb into its device name.
        UnusableName,
    };

    Verdict verdict = Verdict::Empty;
    // Where the climb through the folders stops, with its separator: "C:\",
    // "\\server\share\", "\\?\C:\", "\\?\UNC\server\share\", "\\.\C:\".
    std::wstring root;
    // The names between the root and the file, "." and ".." resolved.
    std::vector<std::wstring> folders;
    std::wstring fileName;
    // The name that decided a DroppedEnding or UnusableName verdict.
    std::wstring badName;

    // The root and the first count folders: the folder to make at that
    // step of the climb ("C:\a", "C:\a\b").
    std::wstring FolderPath(size_t count) const;
    // The folder that holds the file ("C:\a\b", or the root "C:\").
    std::wstring ParentPath() const { return FolderPath(folders.size()); }
    // The path of a file named name beside the host file.
    std::wstring PathOf(const std::wstring& name) const;
    // The whole resolved path ("C:\a\b\host.xml").
    std::wstring FilePath() const { return PathOf(fileName); }
};

// Resolves the path as Windows does for each form: separators unified
// (outside Literal), repeated separators and "." dropped, ".." taking the
// name before it but never the root (at the root of a drive or share it
// stays there, as Windows keeps it).
HostFilePath ResolveHostFilePath(const std::wstring& path);

// The temporary file a writer with process id pid puts beside the host file
// named fileName: "<fileName>.<pid>.tmp", the id in decimal.
std::wstring TemporaryFileName(const std::wstring& fileName, uint32_t pid);

// True when name is such a temporary file of the host file fileName (ASCII
// letters compared without case, as the file system compares them); pid
// then holds its writer's process id.
bool IsTemporaryFileOf(const std::wstring& name, const std::wstring& fileName, uint32_t* pid);

}  // namespace orvex
