// Times Webstarter against the minimal programs, interleaved in one run, and
// prints the medians and their ratio.
//   bench_launcher native <runs>              whole process, native-client mode
//   bench_launcher echo <runs> <round trips>  100-byte round trips through the listener
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using orvex_test::BinPath;
using orvex_test::Median;
using orvex_test::NowMs;

// Returns the process handle, which the caller must close, or null if the process could not be
// created. The line is copied because CreateProcessW may write into its buffer.
HANDLE start(const std::wstring& commandLine) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::wstring line = commandLine;
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return nullptr;
    }
    CloseHandle(process.hThread);
    return process.hProcess;
}

// Whole process: from creation to exit.
double timeProcess(const std::wstring& commandLine) {
    // The clock starts before creation, so the cost of CreateProcessW is part of the result; -1
    // marks a process that did not start.
    double t0 = NowMs();
    HANDLE process = start(commandLine);
    if (process == nullptr) return -1;
    WaitForSingleObject(process, 30000);
    double t1 = NowMs();
    CloseHandle(process);
    return t1 - t0;
}

// Creates the key if it is missing, which needs write access to HKEY_LOCAL_MACHINE. The size
// passed is in bytes and includes the terminator: a path of 10 characters takes 22.
bool setClient(const std::wstring& path) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Orvex\\Orvex Server", 0, nullptr, 0,
                        KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    LONG status =
        RegSetValueExW(key, L"Client", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                       static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

// Deletes the value alone and leaves the key, even one that setClient created. A missing key is
// simply ignored.
void removeClient() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Orvex\\Orvex Server", 0, KEY_SET_VALUE,
                      &key) == ERROR_SUCCESS) {
        RegDeleteValueW(key, L"Client");
        RegCloseKey(key);
    }
}

// The ratio is ours over minimal, so medians of 12 and 10 print 1.200, and a value above 1 means
// that Webstarter is slower.
void report(const char* what, const char* unit, const std::vector<double>& ours,
            const std::vector<double>& minimal) {
    double a = Median(ours);
    double b = Median(minimal);
    std::printf(
        "%s: Webstarter median %.2f %s, minimal median %.2f %s, ratio %.3f (%u runs each)\n", what,
        a, unit, b, unit, a / b, static_cast<unsigned>(ours.size()));
}

int benchNative(int runs) {
    // The stand-in native client records nothing and ends at once without
    // this variable.
    SetEnvironmentVariableW(L"ORVEX_NATIVE_CLIENT_RECORD", nullptr);
    // Must come before the first timed process, the warm-up included, since the value is meant for
    // the processes started below.
    if (!setClient(BinPath(L"standin_native_client.exe"))) {
        std::fprintf(stderr, "cannot set the Client value\n");
        return 1;
    }
    const std::wstring arguments = L" -h apphost1 -u user -a calc";
    const std::wstring ours = L"\"" + BinPath(L"Webstarter.exe") + L"\"" + arguments;
    const std::wstring minimal = L"\"" + BinPath(L"bench_native_minimal.exe") + L"\"" + arguments;
    const std::wstring withWindow =
        L"\"" + BinPath(L"bench_native_minimal_window.exe") + L"\"" + arguments;
    timeProcess(ours);  // warm the caches once for each
    timeProcess(minimal);
    timeProcess(withWindow);
    std::vector<double> a, b, c;
    for (int i = 0; i < runs; ++i) {
        // Rotate the order so that drift hits all alike.
        const std::wstring* order[3] = {&ours, &minimal, &withWindow};
        // Round 0 runs ours, minimal, withWindow; round 1 runs minimal, withWindow, ours. Over
        // three rounds each program has held each place once.
        std::rotate(order, order + i % 3, order + 3);
        for (const std::wstring* line : order) {
            // The time is filed by which string the pointer refers to, not by its place in the
            // order, so the rotation cannot mix up the lists.
            double t = timeProcess(*line);
            (line == &ours ? a : line == &minimal ? b : c).push_back(t);
        }
    }
    removeClient();
    report(
        "(a) native-client start, whole process, against a minimal start that also takes the "
        "foreground with a hidden window",
        "ms", a, c);
    report("    the same against a bare minimal start", "ms", a, b);
    return 0;
}

// Starts the server, connects, and times the round trips alone.
double timeRoundTrips(const std::wstring& commandLine, int port, int roundTrips) {
    // Returns the milliseconds for all the round trips together, or -1 if the server did not
    // start, no connection came about or an exchange failed.
    HANDLE process = start(commandLine);
    if (process == nullptr) return -1;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    SOCKET s = INVALID_SOCKET;
    // The server needs a moment before it listens, so refused connections are retried up to 500
    // times with 10 ms between them. Each attempt takes a new socket, as one whose connect failed
    // should not be used again.
    for (int attempt = 0; attempt < 500 && s == INVALID_SOCKET; ++attempt) {
        s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            closesocket(s);
            s = INVALID_SOCKET;
            Sleep(10);
        }
    }
    double elapsed = -1;
    if (s != INVALID_SOCKET) {
        char message[100];
        for (int i = 0; i < 100; ++i) message[i] = static_cast<char>('a' + i % 26);
        char echo[512];
        bool ok = true;
        // Read only once connected, which keeps the server's start-up and the retries out of the
        // result.
        double t0 = NowMs();
        for (int i = 0; i < roundTrips && ok; ++i) {
            ok = send(s, message, sizeof message, 0) == sizeof message;
            int got = 0;
            // TCP keeps no message boundaries: the 100 bytes may come back as 60 and then 40, so
            // the loop reads until all have arrived. A closed connection or an error clears ok and
            // ends both loops.
            while (ok && got < static_cast<int>(sizeof message)) {
                int n = recv(s, echo, sizeof echo, 0);
                ok = n > 0;
                got += n;
            }
        }
        double t1 = NowMs();
        if (ok) elapsed = t1 - t0;
        // Closing the sending side gives the server its end of input; the recv then waits for its
        // answer or its close before the socket goes. This falls outside the timed part.
        shutdown(s, SD_SEND);
        recv(s, echo, sizeof echo, 0);
        closesocket(s);
    }
    // Waits for the exit so that a server from this run does not disturb the next one; one that is
    // still there after 10 seconds is killed.
    if (WaitForSingleObject(process, 10000) != WAIT_OBJECT_0) TerminateProcess(process, 1);
    CloseHandle(process);
    return elapsed;
}

// List a holds Webstarter's times, b those of the minimal echo without debug messages, c those of
// the one that writes them. The first report compares a with c, so that both sides bear the cost
// of the messages.
int benchEcho(int runs, int roundTrips) {
    std::vector<double> a, b, c;
    // Each run on a port of its own, found free just before it starts.
    auto ours = [&] {
        int port = orvex_test::FreeLoopbackPort();
        a.push_back(timeRoundTrips(L"\"" + BinPath(L"Webstarter.exe") +
                                       L"\" -dc -nostart -socketport " + std::to_wstring(port),
                                   port, roundTrips));
    };
    auto minimal = [&](const wchar_t* program, std::vector<double>& times) {
        int port = orvex_test::FreeLoopbackPort();
        times.push_back(timeRoundTrips(L"\"" + BinPath(program) + L"\" " + std::to_wstring(port),
                                       port, roundTrips));
    };
    for (int i = 0; i < runs; ++i) {
        // Rotate the order so that drift hits all alike.
        for (int k = 0; k < 3; ++k) {
            // Round 0 runs cases 0, 1, 2 and round 1 runs 1, 2, 0, so each program takes each
            // place in turn.
            switch ((i + k) % 3) {
                case 0:
                    ours();
                    break;
                case 1:
                    minimal(L"bench_echo_minimal.exe", b);
                    break;
                default:
                    minimal(L"bench_echo_minimal_messages.exe", c);
                    break;
            }
        }
    }
    // A single -1 would distort the median, so one failed run discards the whole benchmark. The
    // checks stop at the first list with a failure, and only that program is named.
    auto failed = [](const std::vector<double>& times, const char* who) {
        for (double v : times) {
            if (v < 0) {
                std::fprintf(stderr, "a %s run failed\n", who);
                return true;
            }
        }
        return false;
    };
    if (failed(a, "Webstarter") || failed(b, "minimal") || failed(c, "minimal with messages")) {
        return 1;
    }
    std::string what = "(b) " + std::to_string(roundTrips) +
                       " round trips of 100 bytes, against a minimal echo that writes the same "
                       "debug messages";
    report(what.c_str(), "ms", a, c);
    report("    the same against a minimal echo that writes no debug messages", "ms", a, b);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Lives until main returns, because the echo benchmark opens sockets throughout.
    orvex_test::WinsockUser winsock;
    // Stays 2 when the arguments fit neither mode; the benchmarks themselves return 0 or 1.
    int rc = 2;
    if (argc >= 3 && std::string(argv[1]) == "native") {
        rc = benchNative(std::atoi(argv[2]));
    } else if (argc >= 4 && std::string(argv[1]) == "echo") {
        rc = benchEcho(std::atoi(argv[2]), std::atoi(argv[3]));
    } else {
        std::fprintf(stderr, "usage: bench_launcher native <runs> | echo <runs> <round trips>\n");
    }
    std::fflush(stdout);
    return rc;
}
