// Puts a download in the place of a file as the receiver does, and ends
// itself at one chosen step, as a kill there would end the receiver:
//   placement_runner <download> <target> <way> <step>
// <way> holds "c" to copy (the temporary name is taken for another volume)
// and "f" for a volume without hard links, or is "-". <step> n ends the
// process just before (odd n) or just after (even n) the ((n + 1) / 2)-th
// call that renames or links a file; 0 runs to the end.
// Exit code: 0 placed, 1 not placed, 99 ended at the step.
#include <windows.h>

#include <cwchar>
#include <string>

#include "file_replacement.h"
#include "kalt_log.h"

namespace {

const UINT kEndedAtStep = 99;
int g_step = 0;
int g_endAt = 0;

void Step() {
    if (++g_step == g_endAt) TerminateProcess(GetCurrentProcess(), kEndedAtStep);
}

bool Fail(DWORD error) {
    SetLastError(error);
    return false;
}

// The system's calls, each with a step before and after it.
class EndingCalls : public PlacementCalls {
  public:
    EndingCalls(const std::wstring& download, const std::wstring& target, bool copy, bool noLinks)
        : download_(download), target_(target), copy_(copy), noLinks_(noLinks) {}

    bool RenameFile(HANDLE file, const std::wstring& to, bool replace) const override {
        Step();
        const bool done = copy_ && to != target_ && to != download_
                              ? Fail(ERROR_NOT_SAME_DEVICE)
                              : PlacementCalls::RenameFile(file, to, replace);
        Step();
        return done;
    }
    bool CreateLink(const std::wstring& link, const std::wstring& existing) const override {
        Step();
        const bool done =
            noLinks_ ? Fail(ERROR_INVALID_FUNCTION) : PlacementCalls::CreateLink(link, existing);
        Step();
        return done;
    }
    bool MovePath(const std::wstring& from, const std::wstring& to) const override {
        Step();
        const bool done = PlacementCalls::MovePath(from, to);
        Step();
        return done;
    }

  private:
    std::wstring download_, target_;
    bool copy_, noLinks_;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 5) return 2;
    const std::wstring download = argv[1];
    const std::wstring target = argv[2];
    const std::wstring way = argv[3];
    g_endAt = _wtoi(argv[4]);
    const EndingCalls calls(download, target, way.find(L'c') != std::wstring::npos,
                            way.find(L'f') != std::wstring::npos);
    kaltLog log(L"");
    log.SetLevel(0);
    const bool exists = GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES;
    return PlaceDownload(download, target, exists, log, calls).placed ? 0 : 1;
}
