// Splitting paths into directory, file name, stem and extension, and the
// holder of the program's own path. Colon and backslash separate; a forward
// slash is an ordinary character; a "." counts only inside the file name.
#pragma once

#include <windows.h>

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

// The full, long form of a path (as far as Windows can tell, against the
// current folder of this moment); the path itself when it cannot be resolved.
std::wstring FullPathOf(const std::wstring& p);

// The program's module handle and full path.
class CModuleFileName {
  public:
    // The path buffer holds MAX_PATH characters.
    static const DWORD kCapacity = MAX_PATH;

    CModuleFileName();
    virtual ~CModuleFileName();

    HMODULE GetModule() const { return module_; }
    // The full path; empty when it could not be read or did not fit.
    const std::wstring& GetPath() const { return path_; }
    bool IsValid() const { return !path_.empty(); }
    std::wstring GetDirectory() const { return DirectoryOf(path_); }
    std::wstring GetTitle() const { return StemOf(path_); }
    std::wstring GetLogFileName() const { return GetDirectory() + GetTitle() + L".log"; }

    // What GetModuleFileNameW left in a buffer of `capacity` characters after
    // copying `copied`: the path, or empty when the call failed or the path
    // was cut (a cut path would name another file, so it is refused).
    static std::wstring AcceptModulePath(const wchar_t* buffer, DWORD copied, DWORD capacity);

  private:
    HMODULE module_;
    std::wstring path_;
};
