// The thread's last error, read where it belongs. Win32 reports why a call
// failed through a per-thread value that the next call may overwrite: a
// destructor that closes a handle, or the conversion of another argument of
// the same logging call (C++ leaves the order of argument evaluation open).
#pragma once

#include <windows.h>

namespace win32 {

// Keeps the last error across a block: what the block's calls set is undone
// when it ends.
class LastErrorKeeper {
  public:
    LastErrorKeeper() : error_(GetLastError()) {}
    ~LastErrorKeeper() { SetLastError(error_); }
    LastErrorKeeper(const LastErrorKeeper&) = delete;
    LastErrorKeeper& operator=(const LastErrorKeeper&) = delete;

  private:
    DWORD error_;
};

// Makes a call and reads the last error right after it, before anything else
// runs, into `error`; returns what the call returned.
//
//   DWORD error = 0;
//   if (!CallWithLastError(error, [&] { return CreateProcessW(...); }))
//       Report(error, path.getNarrow());
template <typename Call>
auto CallWithLastError(DWORD& error, Call&& call) -> decltype(call()) {
    auto result = call();
    error = GetLastError();
    return result;
}

}  // namespace win32
