// The bytes of one entry of the receiver's log (kalt_log.h writes them to
// the file). Plain functions of the text and the time: no system call, no
// Windows header.
//
// An entry may begin with "<<MM/DD/YY HH:MM:SS>> " (local time) and end
// with a line feed; every line feed is written as CR LF. Characters up to
// U+00FF are written as the byte of the same value. Every character above
// (a surrogate pair counts as one; a lone surrogate is a character of its
// own) is written as its mark "<U+XXXX>", its code point in four to six
// hexadecimal digits, and so is "<" itself ("<U+003C>"): the file stays
// single-byte text, and every entry can be read back to the exact text it
// was made from, a path with Japanese names included.
#pragma once

#include <string>

// The local time of an entry: the fields of a SYSTEMTIME that its prefix
// shows.
struct LogEntryTime {
    unsigned year = 0;
    unsigned month = 0;
    unsigned day = 0;
    unsigned hour = 0;
    unsigned minute = 0;
    unsigned second = 0;
};

// "<<MM/DD/YY HH:MM:SS>> " for the given local time.
std::string LogEntryPrefix(const LogEntryTime& time);

// The bytes of one entry: the prefix when `time` is given, the message with
// CR LF line ends and single-byte characters, and a final CR LF when asked
// for.
std::string EncodeLogEntry(const std::wstring& message, const LogEntryTime* time, bool lineEnd);
