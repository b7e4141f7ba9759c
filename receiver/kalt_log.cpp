#include "kalt_log.h"

#include "file_system.h"
#include "log_entry.h"
#include "unique_resource.h"

namespace {

// The byte that appending writers lock: at 2^62, past the end of any log.
const DWORD kTurnOffsetHigh = 0x40000000;

}  // namespace

// The default is fixed to a full path at once: the current folder can change
// while the program runs (the Save As dialog moves it), and one run's entries
// belong in one file.
kaltLog::kaltLog(const wchar_t* fileName)
    : fileName_(fileName != nullptr && *fileName != L'\0' ? std::wstring(fileName)
                                                          : FullPathOf(L".\\DefaultLog.log")) {}

kaltLog::~kaltLog() = default;

void kaltLog::Write(const wchar_t* message, bool noTimestamp, bool noLineEnd) const {
    if (message == nullptr || *message == L'\0') return;

    // Opened for appending only: on Windows each write then lands at the
    // end of the file as it is at that moment, in one piece, however many
    // programs append at once; an entry with all its lines is one write.
    // Shared so that the file can be read, copied, appended to or deleted by
    // others while the program runs.
    win32::UniqueHandle file;
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        file.reset(CreateFileW(fileName_.c_str(), FILE_APPEND_DATA,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file) break;
        Sleep(kRetryDelayMs);
    }
    if (!file) return;

    SYSTEMTIME local;
    GetLocalTime(&local);
    const LogEntryTime now = {local.wYear, local.wMonth,  local.wDay,
                              local.wHour, local.wMinute, local.wSecond};
    const std::string bytes = EncodeLogEntry(message, noTimestamp ? nullptr : &now, !noLineEnd);
    // Where appending alone is not one step (Wine finds the end, then
    // writes), the writers take turns: a lock on one byte far beyond any
    // end, which no reader of the log ever meets. Where the system grants
    // no lock on such a handle, the append is one step of its own.
    OVERLAPPED turn = {};
    turn.OffsetHigh = kTurnOffsetHigh;
    const bool locked = LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn) != FALSE;
    DWORD written = 0;
    WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    if (locked) UnlockFileEx(file.get(), 0, 1, 0, &turn);
}
