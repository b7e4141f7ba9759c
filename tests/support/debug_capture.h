// Catches this process's own OutputDebugStringA messages while an object
// lives. OutputDebugStringA raises DBG_PRINTEXCEPTION_C with the text's
// length and address (on Windows and under Wine); a vectored handler sees it
// first and lets it go on to the system's own handler.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#ifndef DBG_PRINTEXCEPTION_C
#define DBG_PRINTEXCEPTION_C 0x40010006
#endif

class DebugCapture {
  public:
    DebugCapture() {
        InitializeCriticalSection(&lock_);
        current_ = this;
        handler_ = AddVectoredExceptionHandler(1, &DebugCapture::Handler);
    }
    ~DebugCapture() {
        RemoveVectoredExceptionHandler(handler_);
        current_ = nullptr;
        DeleteCriticalSection(&lock_);
    }
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    std::vector<std::string> messages() {
        EnterCriticalSection(&lock_);
        std::vector<std::string> copy = messages_;
        LeaveCriticalSection(&lock_);
        return copy;
    }

  private:
    static LONG CALLBACK Handler(EXCEPTION_POINTERS* info) {
        const EXCEPTION_RECORD* record = info->ExceptionRecord;
        DebugCapture* self = current_;
        if (self != nullptr && record->ExceptionCode == DBG_PRINTEXCEPTION_C &&
            record->NumberParameters >= 2) {
            const char* text = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
            size_t length = static_cast<size_t>(record->ExceptionInformation[0]);
            std::string message(text, length > 0 ? length - 1 : 0);
            EnterCriticalSection(&self->lock_);
            self->messages_.push_back(message);
            LeaveCriticalSection(&self->lock_);
        }
        return EXCEPTION_CONTINUE_SEARCH;
    }

    static inline DebugCapture* current_ = nullptr;
    PVOID handler_ = nullptr;
    CRITICAL_SECTION lock_;
    std::vector<std::string> messages_;
};
