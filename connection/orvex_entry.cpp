#include "orvex_entry.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "browser.h"
#include "debug_output.h"
#include "unique_resource.h"
#include "host_config.h"
#include "install.h"
#include "switches.h"
#include "vkeys.h"
#include "vsess.h"

namespace orvex {

const char kClientKey[] = "SOFTWARE\\Orvex\\Orvex Server\\Client";

namespace {

// Only when user32 is already in the process (a session engine with windows
// brings it); a windowless start does not load it for this.
void EnableDpiAwareness() {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (user32 == nullptr) return;
    using SetProcessDpiAwareFn = BOOL(WINAPI*)();
    auto setAware =
        reinterpret_cast<SetProcessDpiAwareFn>(GetProcAddress(user32, "SetProcessDPIAware"));
    if (setAware != nullptr) setAware();
}

// Replaces the working line by the browser's message when a whole one
// came; the reply goes out either way. True when the line was replaced.
bool BrowserHandshake(UTL_String& line) {
    bool replaced = false;
    std::string framed;
    FrameRead got = FrameRead::Nothing;
    bool emptyMessage = false;
    // The reply goes out even when a huge input exhausts memory on its way
    // to the command line; the line then stays as it was.
    try {
        // Only a browser waits for its extension to post; anything else
        // that merely mentions an extension gets the bounded wait, so that a
        // parent that holds our standard input open does not hold us.
        unsigned long firstByteWait = IsBrowserStart(line) ? INFINITE : kFrameGapLimitMs;
        got = ReadBrowserInput(_fileno(stdin), firstByteWait, &framed);
        if (got == FrameRead::Whole) {
            UTL_String message = DecodeUtf8(MessageTextFromFrame(framed));
            UTL_String rewritten = RewriteBrowserMessage(message, LoadRewriteMarker());
            // A message with nothing in it ({} or "", or only blanks before
            // "-r") asks for nothing: the session engine gets the line it
            // would get without a message, never an empty or blank one.
            if (!IsBlankCommandLine(rewritten)) {
                line = rewritten;
                replaced = true;
            } else {
                emptyMessage = true;
            }
        }
    } catch (...) {
    }
    WriteBrowserReply(stdout);
    if (got == FrameRead::Cut && framed.size() < 4) {
        win32::DebugOutput(
            "browserHandshake",
            "The message length did not arrive whole (%lu of 4 bytes); the command line "
            "stays as it was",
            static_cast<unsigned long>(framed.size()));
    } else if (got == FrameRead::Cut) {
        win32::DebugOutput(
            "browserHandshake",
            "The message did not arrive whole (%lu of %lu bytes); the command line stays "
            "as it was",
            static_cast<unsigned long>(framed.size() - 4),
            static_cast<unsigned long>(FrameLength(framed)));
    } else if (emptyMessage) {
        win32::DebugOutput(
            "browserHandshake",
            "The message gives an empty command line; the command line stays as it was");
    } else if (got == FrameRead::TooLong) {
        win32::DebugOutput(
            "browserHandshake",
            "The message of %lu bytes is longer than %lu; the command line stays as it was",
            static_cast<unsigned long>(FrameLength(framed)),
            static_cast<unsigned long>(kMaxMessageBytes));
    }
    return replaced;
}

void PassThrough(const UTL_String& line) {
    void* instantiator = nullptr;
    createSessionInstantiator(&instantiator);
    UTL_String wide(line.getWide());
    startExW(wide.getWide(), nullptr, L"", 0, 0, 0, 0, 0, instantiator);
}

void Run(UTL_String& line) {
    bool fromBrowser = false;
    if (HasSwitch(line, kBrowserOrigin)) fromBrowser = BrowserHandshake(line);
    InitClientKey();
    if (fromBrowser &&
        (HasSwitch(line, kInstallHostSwitch) || HasSwitch(line, kConnectHostSwitch))) {
        win32::DebugOutput(
            "orvexMain",
            "A browser message does not register this computer; its command line goes "
            "to the session engine");
    }
    switch (ChooseMode(line, fromBrowser)) {
        case Mode::Install:
            RunHostInstaller(line);
            GenerateKey();
            WriteRunOnceEntry(RunOnceCommand(line));
            WriteHostRecord(line);
            SignalInstallComplete();
            WaitForRestartPermission();
            break;
        case Mode::Connect:
            WriteHostRecord(line);
            break;
        case Mode::PassThrough:
            PassThrough(line);
            break;
    }
}

}  // namespace

int CopyCommandLine(const wchar_t* text, size_t length,
                    void* (*allocate)(size_t count, size_t size), wchar_t** copy) {
    uint64_t bytes = 2 * static_cast<uint64_t>(length) + 2;
    if (bytes > 0xFFFFFFFFull) return kExitLineTooLong;
    void* buffer = allocate(length + 1, sizeof(wchar_t));
    if (buffer == nullptr) return kExitNoMemory;
    *copy = static_cast<wchar_t*>(buffer);
    std::memcpy(*copy, text, length * sizeof(wchar_t));
    return 0;
}

Mode ChooseMode(const UTL_String& line, bool fromBrowser) {
    if (fromBrowser) return Mode::PassThrough;
    if (HasSwitch(line, kInstallHostSwitch)) return Mode::Install;
    if (HasSwitch(line, kConnectHostSwitch)) return Mode::Connect;
    return Mode::PassThrough;
}

void InitClientKey() {
    win32::UniqueRegKey user;
    if (RegOpenCurrentUser(KEY_ALL_ACCESS, user.out()) != ERROR_SUCCESS) return;
    win32::UniqueRegKey key;
    DWORD disposition = 0;
    LONG created = RegCreateKeyExA(user.get(), kClientKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_ALL_ACCESS, nullptr, key.out(), &disposition);
    user.reset();
    if (created != ERROR_SUCCESS) return;
    if (disposition == REG_CREATED_NEW_KEY) {
        for (int i = 1; i <= kClientKeyValueCount; ++i) {
            char name[12];
            std::snprintf(name, sizeof name, "%d", i);
            RegSetValueExA(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1);
        }
    }
}

int OrvexMain(const wchar_t* commandLine) {
    // Before any I/O: in text mode line feeds in the reply's length would
    // gain carriage returns, and a 0x1A would end the input of anything
    // that reads it through the runtime (the message is read from the
    // handle itself). A GUI program started without standard handles has
    // none to set.
    if (_fileno(stdin) >= 0) _setmode(_fileno(stdin), _O_BINARY);
    if (_fileno(stdout) >= 0) _setmode(_fileno(stdout), _O_BINARY);
    EnableDpiAwareness();

    if (commandLine == nullptr) commandLine = L"";
    wchar_t* copy = nullptr;
    int copied = CopyCommandLine(commandLine, std::wcslen(commandLine), std::calloc, &copy);
    if (copied != 0) return copied;
    try {
        UTL_String line(copy);
        Run(line);
    } catch (...) {
        // Only memory exhaustion gets here; the run ends like any other.
    }
    std::free(copy);
    return kExitCompleted;
}

}  // namespace orvex
