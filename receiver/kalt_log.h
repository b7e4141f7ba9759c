// The receiver's text log: entries appended to a single-byte text file that is
// opened (shared) and closed for every entry, filtered by a level. Each
// entry, all its lines, is one append, so that the entries of programs that
// write to one log at once never mix.
//
// Level 0 or less writes nothing, 1 writes WriteError entries, 2 or more also
// WriteInfo entries. The bytes of an entry are log_entry.h's.
#pragma once

#include <windows.h>

#include <string>

class kaltLog {
  public:
    // How often and how far apart an entry tries to open a file that another
    // program holds locked.
    static const int kOpenAttempts = 10;
    static const DWORD kRetryDelayMs = 100;

    // An absent or empty name means ".\DefaultLog.log", resolved against the
    // current folder now. The file is not touched.
    explicit kaltLog(const wchar_t* fileName = nullptr);
    explicit kaltLog(const std::wstring& fileName) : kaltLog(fileName.c_str()) {}
    virtual ~kaltLog();

    void SetLevel(int level) { level_ = level; }
    int GetLevel() const { return level_; }
    const std::wstring& GetFileName() const { return fileName_; }

    // One entry whatever the level. Never fails: a file that stays locked
    // through every attempt loses the entry, and write errors are ignored.
    void Write(const wchar_t* message, bool noTimestamp = false, bool noLineEnd = false) const;
    void Write(const std::wstring& message, bool noTimestamp = false,
               bool noLineEnd = false) const {
        Write(message.c_str(), noTimestamp, noLineEnd);
    }
    void WriteError(const std::wstring& message, bool noTimestamp = false,
                    bool noLineEnd = false) const {
        if (level_ >= 1) Write(message, noTimestamp, noLineEnd);
    }
    void WriteInfo(const std::wstring& message, bool noTimestamp = false,
                   bool noLineEnd = false) const {
        if (level_ >= 2) Write(message, noTimestamp, noLineEnd);
    }

  private:
    std::wstring fileName_;
    int level_ = 1;
};
