// The holder of the program's own path, and the log file named after it.
#pragma once

#include <windows.h>

#include <string>

#include "path_functions.h"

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
    // The program's own module: never freed.
    HMODULE module_;
    std::wstring path_;
};
