// The receiver's text log: entries appended to a single-byte text file that is
// opened (shared) and closed for every entry, filtered by a level. Each
// entry, all its lines, is one append, so that the entries of programs that
// write to one log at once never mix.
//
// Level 0 or less writes nothing, 1 writes WriteError entries, 2 or more also
// WriteInfo entries. Each entry may begin with "<<MM/DD/YY HH:MM:SS>> " (local
// time) and end with a line feed; every line feed is written as CR LF.
// Characters up to U+00FF are written as the byte of the same value. Every
// character above (a surrogate pair counts as one; a lone surrogate is a
// character of its own) is written as its mark "<U+XXXX>", its code point in
// four to six hexadecimal digits, and so is "<" itself ("<U+003C>"): the
// file stays single-byte text, and every entry can be read back to the
// exact text it was made from, a path with Japanese names included.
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

    // "<<MM/DD/YY HH:MM:SS>> " for the given local time.
    static std::string FormatPrefix(const SYSTEMTIME& time);
    // The bytes of one entry: the prefix when `time` is given, the message
    // with CR LF line ends and single-byte characters, and a final CR LF when
    // asked for.
    static std::string EncodeEntry(const std::wstring& message, const SYSTEMTIME* time,
                                   bool lineEnd);

  private:
    std::wstring fileName_;
    int level_ = 1;
};
