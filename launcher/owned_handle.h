// One owner for a kernel handle of the launcher (a process, a thread, a
// token, a file, an event).
#pragma once

#include <windows.h>

// Closes the handle when it goes; null and INVALID_HANDLE_VALUE both mean
// none, so that it can hold what CreateFileA and OpenProcess return alike.
class OwnedHandle {
  public:
    explicit OwnedHandle(HANDLE h = nullptr) : h_(h) {}
    ~OwnedHandle() { reset(); }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    HANDLE get() const { return h_; }
    // Closes the handle held and takes h.
    void reset(HANDLE h = nullptr) {
        if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
        h_ = h;
    }
    // For a call that returns the handle through a pointer; the holder must
    // be empty.
    HANDLE* out() { return &h_; }

  private:
    HANDLE h_;
};
