// Times the start of OrvexRdCli up to its visible Save As dialog against the
// least programs that show the same dialog, interleaved in one run, and
// prints the medians and their ratios. Each dialog is cancelled once seen.
// Then times the save of a 1 GiB download to another folder of its volume,
// which must be a rename (the saved file is the downloaded one), against a
// copy of the same file.
//   bench_receiver <runs>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dialog_driver.h"
#include "test_support.h"

namespace {

namespace drv = rdcli_driver;
using orvex_test::BinPath;
using orvex_test::Median;
using orvex_test::NowMs;

const DWORD kTimeoutMs = 30000;
const wchar_t kReceiverName[] = L"RdCliBench.exe";
const wchar_t kSettingsKey[] = L"Software\\Orvex LLC\\Orvex\\RdCliBench";

// From the process's creation to its Save As being visible; then cancels it
// and waits for the end. -1 when no dialog came.
double TimeToSaveAs(const std::wstring& commandLine) {
    const double t0 = NowMs();
    orvex_test::Child child = orvex_test::Start(commandLine);
    if (!child.process) return -1;
    HWND saveAs = nullptr;
    while (saveAs == nullptr && NowMs() - t0 < kTimeoutMs) {
        saveAs = drv::FindProcessWindow(child.pid, drv::kSaveAsTitle, drv::Kind::SaveAsDialog);
        if (saveAs == nullptr) {
            if (WaitForSingleObject(child.process.get(), 1) == WAIT_OBJECT_0) break;
        }
    }
    const double t1 = NowMs();
    if (saveAs == nullptr) {
        child.Kill();
        return -1;
    }
    drv::PressButton(saveAs, IDCANCEL);
    if (child.Wait(kTimeoutMs) == STILL_ACTIVE) child.Kill();
    return t1 - t0;
}

// The volume and number of the file at `path`; 0 when it cannot be read.
ULONGLONG FileNumber(const std::wstring& path) {
    orvex_test::Handle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, 0, nullptr));
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!file || !GetFileInformationByHandle(file.get(), &info)) return 0;
    return (static_cast<ULONGLONG>(info.dwVolumeSerialNumber) << 48) ^
           (static_cast<ULONGLONG>(info.nFileIndexHigh) << 32) ^ info.nFileIndexLow;
}

bool WriteLargeFile(const std::wstring& path, ULONGLONG size) {
    orvex_test::Handle file(
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!file) return false;
    std::vector<char> chunk(8 * 1024 * 1024);
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 31 + 7);
    for (ULONGLONG done = 0; done < size; done += chunk.size()) {
        DWORD written = 0;
        if (!WriteFile(file.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &written,
                       nullptr)) {
            return false;
        }
    }
    return true;
}

// The receiver saves `download` as `target` (a folder of the same volume):
// from the press of Save to the end of the run; -1 when no dialog came.
// `renamed` tells whether the saved file is the downloaded one.
double TimeSaveWithinVolume(const std::wstring& receiver, const std::wstring& download,
                            const std::wstring& target, bool& renamed) {
    const ULONGLONG before = FileNumber(download);
    orvex_test::Child child =
        orvex_test::Start(orvex_test::QuoteArg(receiver) + L" " + orvex_test::QuoteArg(download));
    if (!child.process) return -1;
    HWND saveAs = drv::WaitForWindow(child.pid, drv::kSaveAsTitle, drv::Kind::SaveAsDialog,
                                     kTimeoutMs, child.process.get());
    if (saveAs == nullptr) {
        child.Kill();
        return -1;
    }
    drv::SetSaveAsFileName(saveAs, target);
    const double t0 = NowMs();
    drv::PressButton(saveAs, IDOK);
    if (child.Wait(kTimeoutMs) == STILL_ACTIVE) child.Kill();
    const double t1 = NowMs();
    renamed = before != 0 && FileNumber(target) == before;
    MoveFileW(target.c_str(), download.c_str());
    return t1 - t0;
}

void SetDword(HKEY key, const wchar_t* name, DWORD value) {
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

void Report(const char* what, const std::vector<double>& ours, const std::vector<double>& other) {
    const double a = Median(ours);
    const double b = Median(other);
    std::printf(
        "%s: OrvexRdCli median %.1f ms, minimal median %.1f ms, ratio %.3f (%u runs each)\n", what,
        a, b, a / b, static_cast<unsigned>(ours.size()));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int runs = argc > 1 ? _wtoi(argv[1]) : 21;
    orvex_test::TempDir dir;
    // A copy under a name of its own: its settings key and log are the
    // benchmark's, and its windows are not handed to a window manager.
    const std::wstring receiver = dir / kReceiverName;
    if (!CopyFileW(BinPath(L"OrvexRdCli.exe").c_str(), receiver.c_str(), FALSE)) {
        std::fprintf(stderr, "cannot copy the receiver\n");
        return 1;
    }
    const std::wstring bare = BinPath(L"bench_save_as_minimal.exe");
    const std::wstring styled = BinPath(L"bench_save_as_minimal_styled.exe");
    for (const wchar_t* name :
         {kReceiverName, L"bench_save_as_minimal.exe", L"bench_save_as_minimal_styled.exe"}) {
        drv::UseUnmanagedWindows(name);
    }
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) == ERROR_SUCCESS) {
        SetDword(key, L"LogType", 1);
        SetDword(key, L"DocumentAction", 0);
        RegCloseKey(key);
    }

    // Cancel deletes the download: each run gets a new one.
    const std::wstring download = dir / L"bench.doc.orvexsave.tmp";
    auto ours = [&] {
        orvex_test::WriteFileBytes(download, "a downloaded document");
        return TimeToSaveAs(orvex_test::QuoteArg(receiver) + L" " + orvex_test::QuoteArg(download));
    };
    auto minimal = [](const std::wstring& exe) { return TimeToSaveAs(orvex_test::QuoteArg(exe)); };

    ours();  // warm the caches once for each
    minimal(bare);
    minimal(styled);
    std::vector<double> a, b, c;
    bool failed = false;
    for (int i = 0; i < runs && !failed; ++i) {
        // Rotate the order so that drift hits all alike.
        int order[3] = {0, 1, 2};
        std::rotate(order, order + i % 3, order + 3);
        for (int which : order) {
            const double t = which == 0 ? ours() : minimal(which == 1 ? bare : styled);
            failed = failed || t < 0;
            (which == 0 ? a : which == 1 ? b : c).push_back(t);
        }
    }

    // 1 GiB saved within its volume: a rename, however large the file.
    std::vector<double> moves;
    bool allRenamed = !failed;
    double copyMs = -1;
    const std::wstring big = dir / L"big.bin.orvexsave.tmp";
    const std::wstring saved = dir / L"saved\\big.bin";
    if (!failed && CreateDirectoryW((dir / L"saved").c_str(), nullptr) &&
        WriteLargeFile(big, 1ULL << 30)) {
        for (int i = 0; i < 5 && allRenamed; ++i) {
            bool renamed = false;
            const double t = TimeSaveWithinVolume(receiver, big, saved, renamed);
            allRenamed = t >= 0 && renamed;
            moves.push_back(t);
        }
        const double t0 = NowMs();
        if (CopyFileW(big.c_str(), saved.c_str(), TRUE)) copyMs = NowMs() - t0;
        DeleteFileW(saved.c_str());
        DeleteFileW(big.c_str());
    } else {
        allRenamed = false;
    }

    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kSettingsKey);
    for (const wchar_t* name :
         {kReceiverName, L"bench_save_as_minimal.exe", L"bench_save_as_minimal_styled.exe"}) {
        drv::ForgetUnmanagedWindows(name);
    }
    if (failed) {
        std::fprintf(stderr, "a run showed no Save As\n");
        return 1;
    }
    Report("start to visible Save As, against the minimal program with the same dialog settings", a,
           c);
    Report("start to visible Save As, against the bare minimal program", a, b);
    if (!allRenamed) {
        std::fprintf(stderr, "the 1 GiB save within a volume was not a rename\n");
        return 1;
    }
    std::printf(
        "1 GiB saved within its volume: OrvexRdCli from Save to its end median %.1f ms (%u runs), "
        "the saved file is the downloaded one in every run (a rename); a copy of it takes "
        "%.1f ms\n",
        Median(moves), static_cast<unsigned>(moves.size()), copyMs);
    return 0;
}
