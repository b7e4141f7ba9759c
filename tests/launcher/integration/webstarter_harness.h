// The harness of the tests that run the real Webstarter.exe: the product's
// registry key, a stand-in product installation with the records of the
// stand-ins, and a test that plays the portal client over a real socket.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "debuggee.h"
#include "process_job.h"
#include "test_support.h"
#include "unique_socket.h"

namespace orvex_test {

const wchar_t kServerKey[] = L"SOFTWARE\\Orvex\\Orvex Server";
const wchar_t kAppServerKey[] = L"SOFTWARE\\Orvex\\Orvex Server\\AppServer";

// The product's key, empty at the start and removed at the end of a test.
// The test program is 32-bit like Webstarter, so both see the same view.
class ServerRegistry {
  public:
    ServerRegistry() { RegDeleteTreeW(HKEY_LOCAL_MACHINE, kServerKey); }
    ~ServerRegistry() { RegDeleteTreeW(HKEY_LOCAL_MACHINE, kServerKey); }
    ServerRegistry(const ServerRegistry&) = delete;
    ServerRegistry& operator=(const ServerRegistry&) = delete;

    void CreateKey() { Set(kServerKey, nullptr, L""); }
    void Set(const wchar_t* name, const std::wstring& value) { Set(kServerKey, name, value); }
    void SetHostConfig(const std::wstring& value) { Set(kAppServerKey, L"HostConfig", value); }

  private:
    static void Set(const wchar_t* keyPath, const wchar_t* name, const std::wstring& value) {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, nullptr, 0,
                                                 KEY_SET_VALUE, nullptr, &key, nullptr));
        if (name != nullptr) {
            RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        }
        RegCloseKey(key);
    }
};

// One start of a stand-in as it recorded it: "CMD", "ARG" lines, "END".
struct RecordedStart {
    std::string commandLine;
    std::vector<std::string> args;
};

inline std::vector<RecordedStart> ParseStarts(const std::string& text) {
    std::vector<RecordedStart> starts;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.compare(0, 4, "CMD ") == 0) {
            starts.push_back({line.substr(4), {}});
        } else if (line.compare(0, 4, "ARG ") == 0 && !starts.empty()) {
            starts.back().args.push_back(line.substr(4));
        }
    }
    return starts;
}

inline std::vector<RecordedStart> ReadStarts(const std::wstring& path) {
    return ParseStarts(ReadFileBytes(path));
}

inline std::string Quote(const std::string& path) { return "\"" + path + "\""; }

inline std::wstring WebstarterWith(const std::wstring& arguments) {
    return QuoteArg(BinPath(L"Webstarter.exe")) + L" " + arguments;
}

// The port in "WinMain: Created connection on port N\n"; 0 when missing.
inline int CreatedPort(const std::vector<std::string>& messages) {
    const std::string prefix = "WinMain: Created connection on port ";
    for (const std::string& m : messages) {
        if (m.compare(0, prefix.size(), prefix) == 0) return std::atoi(m.c_str() + prefix.size());
    }
    return 0;
}

// Waits for "WinMain: Created connection on port N" of a running Webstarter
// and returns N; 0 when the message did not come.
inline int WaitForCreatedPort(Debuggee& webstarter, DWORD timeoutMs = 10000) {
    const std::string prefix = "WinMain: Created connection on port ";
    std::string created = webstarter.WaitForMessage(prefix, timeoutMs);
    return created.empty() ? 0 : std::atoi(created.c_str() + prefix.size());
}

// messages without the leading bind failures of drawn ports that another
// program held (error 10048): Webstarter then draws another one.
inline std::vector<std::string> WithoutRedraws(const std::vector<std::string>& messages) {
    const std::string prefix = "createConnection: bind failed on port ";
    const std::string inUse = ": 10048\n";
    size_t first = 0;
    while (first < messages.size() && messages[first].compare(0, prefix.size(), prefix) == 0 &&
           messages[first].size() > inUse.size() &&
           messages[first].compare(messages[first].size() - inUse.size(), inUse.size(), inUse) ==
               0) {
        ++first;
    }
    return std::vector<std::string>(messages.begin() + static_cast<std::ptrdiff_t>(first),
                                    messages.end());
}

inline std::string Join(const std::vector<std::string>& messages) {
    std::string all;
    for (const std::string& m : messages) all += m;
    return all;
}

using Socket = win32::UniqueSocket;

inline sockaddr_in Loopback(int port) {
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Webstarter reports the port when it is bound and listens only a moment
// later, so a refused connection is tried again for a while.
inline SOCKET ConnectTo(int port) {
    DWORD until = GetTickCount() + 5000;
    for (;;) {
        SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = Loopback(port);
        if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            DWORD timeoutMs = 10000;
            setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs),
                       sizeof timeoutMs);
            return s;
        }
        closesocket(s);
        if (static_cast<LONG>(until - GetTickCount()) <= 0) return INVALID_SOCKET;
        Sleep(20);
    }
}

// Sends message and reads back as many bytes.
inline std::string RoundTrip(SOCKET s, const std::string& message) {
    send(s, message.data(), static_cast<int>(message.size()), 0);
    std::string echo;
    char buffer[1024];
    while (echo.size() < message.size()) {
        int n = recv(s, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        echo.append(buffer, static_cast<size_t>(n));
    }
    return echo;
}

// Closes the sending side and waits for the other side to close.
inline int CloseGracefully(SOCKET s) {
    shutdown(s, SD_SEND);
    char buffer[16];
    return recv(s, buffer, sizeof buffer, 0);
}

// A run of Webstarter, waited for to its end and to the end of every
// program it started (they run in a job of their own), so that what they
// recorded is all there.
struct WebstarterRun : DebuggeeResult {
    // Programs that Webstarter started, and those they started in turn.
    DWORD programsStarted = 0;
    // False when some of them still ran at the time limit.
    bool programsEnded = false;
};

// The stand-ins end by themselves; only a failing run waits this long.
const DWORD kStartedProgramsTimeoutMs = 20000;

// Waits for the end of webstarter, started in job, and of everything in job.
inline WebstarterRun FinishWithItsPrograms(Debuggee& webstarter, ProcessJob& job) {
    WebstarterRun run;
    static_cast<DebuggeeResult&>(run) = webstarter.Finish();
    run.programsEnded = job.WaitUntilEmpty(kStartedProgramsTimeoutMs);
    EXPECT_TRUE(run.programsEnded) << "still running:\n" << job.DescribeRunning();
    DWORD total = job.TotalProcesses();
    run.programsStarted = total > 0 ? total - 1 : 0;
    return run;
}

// Runs commandLine (Webstarter's, program first) in a job of its own.
inline WebstarterRun RunWebstarter(const std::wstring& commandLine, DWORD timeoutMs = 20000) {
    ProcessJob job;
    EXPECT_TRUE(job) << "no job object: " << GetLastError();
    Debuggee webstarter(commandLine, timeoutMs, &job);
    return FinishWithItsPrograms(webstarter, job);
}

// Runs Webstarter with arguments (which hold "-dc -nostart") and plays its
// portal client: connects, sends each of sends after the echo of the one
// before, checking that each comes back whole, and closes. What happened.
inline WebstarterRun ServeAsPortalClient(const std::wstring& arguments,
                                         const std::vector<std::string>& sends) {
    ProcessJob job;
    EXPECT_TRUE(job) << "no job object: " << GetLastError();
    Debuggee webstarter(WebstarterWith(arguments), 20000, &job);
    int port = WaitForCreatedPort(webstarter);
    EXPECT_NE(0, port);
    if (port != 0) {
        Socket peer(ConnectTo(port));
        EXPECT_NE(INVALID_SOCKET, peer.get());
        for (const std::string& bytes : sends) {
            // Not EXPECT_EQ: a message can be tens of kilobytes long.
            const std::string echo = RoundTrip(peer.get(), bytes);
            EXPECT_TRUE(echo == bytes)
                << "the echo of " << bytes.size() << " bytes, " << bytes.substr(0, 60) << "..., is "
                << echo.size() << " bytes long: " << echo.substr(0, 60) << "...";
        }
        EXPECT_EQ(0, CloseGracefully(peer.get()));
    }
    return FinishWithItsPrograms(webstarter, job);
}

// A stand-in product installation: the installer stand-in where the product
// keeps the AIR installer, a package file beside it, and the stand-in
// programs' records in the same folder.
class Installation {
  public:
    // rootName: the product folder's name inside the test's folder.
    explicit Installation(const std::wstring& rootName = L"root")
        : rootName_(rootName),
          installerRecord_(L"ORVEX_AIR_INSTALLER_RECORD", (dir_ / L"installer.txt").c_str()),
          portalScript_(L"ORVEX_PORTAL_SCRIPT", (dir_ / L"script.txt").c_str()),
          portalRecord_(L"ORVEX_PORTAL_RECORD", (dir_ / L"portal.txt").c_str()),
          nativeRecord_(L"ORVEX_NATIVE_CLIENT_RECORD", (dir_ / L"native.txt").c_str()),
          installSource_(L"ORVEX_AIR_INSTALL_SOURCE",
                         BinPath(L"standin_portal_client.exe").c_str()) {
        std::wstring programs = dir_ / (rootName_ + L"\\Programs");
        CreateDirectoryW((dir_ / rootName_).c_str(), nullptr);
        CreateDirectoryW(programs.c_str(), nullptr);
        CreateDirectoryW((programs + L"\\AIR_Win_installer_files").c_str(), nullptr);
        CopyFileW(BinPath(L"standin_air_installer.exe").c_str(), Installer().c_str(), FALSE);
        WriteFileBytes(Package(), "package");
    }
    std::wstring Root() const { return dir_ / (rootName_ + L"\\"); }
    std::wstring Installer() const {
        return Root() + L"Programs\\AIR_Win_installer_files\\Adobe AIR Installer.exe";
    }
    std::wstring Package() const {
        return Root() + L"Programs\\AIR_Win_installer_files\\Orvex Server-client.air";
    }
    // Where the installer puts the portal client; missing until then.
    std::wstring InstalledPortalClient() const { return dir_ / L"portal\\portal_client.exe"; }
    std::wstring NativeClient() const { return BinPath(L"standin_native_client.exe"); }
    std::wstring PortalClient() const { return BinPath(L"standin_portal_client.exe"); }

    void WriteScript(const std::string& script) { WriteFileBytes(dir_ / L"script.txt", script); }
    // The stand-ins have written their records by the time they end: read
    // them once the run and its programs have ended (RunWebstarter).
    std::string PortalRecord() const { return ReadFileBytes(dir_ / L"portal.txt"); }
    std::vector<RecordedStart> PortalStarts() const { return ParseStarts(PortalRecord()); }
    std::vector<RecordedStart> InstallerStarts() const {
        return ReadStarts(dir_ / L"installer.txt");
    }
    std::vector<RecordedStart> NativeStarts() const { return ReadStarts(dir_ / L"native.txt"); }
    const TempDir& dir() const { return dir_; }

  private:
    TempDir dir_;
    std::wstring rootName_;
    ScopedEnv installerRecord_;
    ScopedEnv portalScript_;
    ScopedEnv portalRecord_;
    ScopedEnv nativeRecord_;
    ScopedEnv installSource_;
};

// The -h values of the native clients started so far, in the order of their
// records.
inline std::vector<std::string> NativeHosts(const Installation& install) {
    std::vector<std::string> hosts;
    for (const RecordedStart& start : install.NativeStarts()) {
        hosts.push_back(start.args.size() > 2 && start.args[1] == "-h" ? start.args[2] : "");
    }
    return hosts;
}

// A launch message for host and app.
inline std::string HostLaunch(const std::string& host, const std::string& app = "calc") {
    return "<launch>https://portal.example/x?h=" + host + "&app=" + app + "</launch>";
}

// A named event that the portal client stand-in waits for before it
// connects (ORVEX_PORTAL_WAIT_EVENT): until Open(), a portal client that is
// alive and silent.
class PortalClientGate {
  public:
    PortalClientGate()
        : name_(L"orvex-portal-gate-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(GetTickCount())),
          event_(CreateEventW(nullptr, TRUE, FALSE, name_.c_str())),
          variable_(L"ORVEX_PORTAL_WAIT_EVENT", name_.c_str()) {}
    void Open() { SetEvent(event_.get()); }

  private:
    std::wstring name_;
    Handle event_;
    ScopedEnv variable_;
};

// Sends message on a fresh connection and reads until the connection ends:
// what came back (empty when the connection was closed without a reply).
inline std::string SendAndReadToEnd(int port, const std::string& message) {
    Socket s(ConnectTo(port));
    if (!s) return "no connection";
    send(s.get(), message.data(), static_cast<int>(message.size()), 0);
    std::string got;
    char buffer[256];
    for (;;) {
        int n = recv(s.get(), buffer, sizeof buffer, 0);
        if (n <= 0) break;
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

// A connection from a Linux program (Python through Wine's start of a Unix
// program), which the connection table names no owner for: connects, sends
// message and records what came back until the connection ended.
class LinuxPeer {
  public:
    LinuxPeer(int port, const std::string& message)
        : result_("/tmp/orvex-linux-peer-" + std::to_string(GetCurrentProcessId()) + "-" +
                  std::to_string(GetTickCount()) + ".txt") {
        // Webstarter listens a moment after it reports the port; a reset is
        // a close without a reply too (Webstarter closes with the message
        // unread).
        const std::string script =
            "import os,socket,time\n"
            "for attempt in range(250):\n"
            "    try:\n"
            "        s=socket.create_connection(('127.0.0.1'," +
            std::to_string(port) +
            "))\n"
            "        break\n"
            "    except ConnectionRefusedError:\n"
            "        time.sleep(0.02)\n"
            "s.settimeout(10)\n"
            "s.sendall(" +
            PythonBytes(message) +
            ")\n"
            "got=b''\n"
            "try:\n"
            "    while True:\n"
            "        b=s.recv(256)\n"
            "        if not b: break\n"
            "        got+=b\n"
            "except ConnectionResetError:\n"
            "    pass\n"
            "open('" +
            result_ +
            ".part','wb').write(b'GOT '+got)\n"
            "os.rename('" +
            result_ + ".part','" + result_ + "')\n";
        written_ = WriteFileBytes(WindowsPath(".py"), script);
        // Wine starts a Unix program without giving a process handle.
        Start(L"Z:\\usr\\bin\\python3 " + Widen(result_ + ".py"));
    }
    ~LinuxPeer() {
        DeleteFileW(WindowsPath().c_str());
        DeleteFileW(WindowsPath(".py").c_str());
    }
    bool written() const { return written_; }
    // What came back, once the connection ended ("GOT " and the bytes);
    // empty when it did not end within 20 s.
    std::string Result() const {
        std::string got;
        WaitUntil(
            [&] {
                got = ReadFileBytes(WindowsPath());
                return !got.empty();
            },
            20000);
        return got;
    }

  private:
    static std::string PythonBytes(const std::string& bytes) {
        std::string out = "b'";
        for (unsigned char c : bytes) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
        return out + "'";
    }
    std::wstring WindowsPath(const std::string& suffix = "") const {
        std::wstring path = L"Z:" + Widen(result_ + suffix);
        std::replace(path.begin(), path.end(), L'/', L'\\');
        return path;
    }
    std::string result_;
    bool written_ = false;
};

class WebstarterTest : public ::testing::Test {
  protected:
    ServerRegistry registry;
    Installation install;
    orvex_test::WinsockUser winsock;
};

}  // namespace orvex_test
