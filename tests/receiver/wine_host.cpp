/*
 * Gives tests links to folders, extra drive letters, a drive of limited size and programs started
 * by the Wine loader, mostly by running Unix tools from inside Wine. Paths are first turned into
 * Unix paths, then StartUnix launches the tool, and the caller polls through the Windows API until
 * the effect shows, since no exit code can be had. The constructors leave their work visible in
 * members such as root_, which the destructors use to undo it. Outside Wine the path conversions
 * come back empty; FolderLink then uses a native symbolic link, while the drives and ZDriveView
 * give nothing.
 */
#include "wine_host.h"

#include <tlhelp32.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_support.h"

namespace rdcli_test {

namespace {

using orvex_test::Handle;

// Null when kernel32 has no such export, as on real Windows; WineConverted turns that into an
// empty string.
void* WineExport(const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name));
}

// Calls Wine's path conversion `name`, whose result comes from the process
// heap; empty when there is none.
template <typename To, typename From>
std::basic_string<To> WineConverted(const char* name, const From* path) {
    using Convert = To*(CDECL*)(const From*);
    auto convert = reinterpret_cast<Convert>(WineExport(name));
    if (convert == nullptr) return std::basic_string<To>();
    To* converted = convert(path);
    if (converted == nullptr) return std::basic_string<To>();
    // Copied before the buffer is freed, so the caller never holds memory of Wine's.
    std::basic_string<To> result = converted;
    HeapFree(GetProcessHeap(), 0, converted);
    return result;
}

std::string UnixPathOf(const std::wstring& path) {
    return WineConverted<char>("wine_get_unix_file_name", path.c_str());
}

std::wstring DosPathOf(const std::string& unixPath) {
    return WineConverted<wchar_t>("wine_get_dos_file_name", unixPath.c_str());
}

// Starts a Unix program: Wine runs a Unix executable that CreateProcessW is
// given, but its process handle is signalled at once and its exit code is
// meaningless, so callers poll for the program's effect. Its standard output
// goes to `output` when one is named.
void StartUnix(const char* program, const std::vector<std::string>& args,
               const std::wstring& output = L"", const std::wstring& directory = L"") {
    // An empty result ends the launch silently. Callers learn of any failure here only when their
    // wait runs out.
    const std::wstring executable = DosPathOf(program);
    if (executable.empty()) return;
    std::wstring commandLine = orvex_test::QuoteArg(executable);
    for (const std::string& arg : args) {
        commandLine += L" " + orvex_test::QuoteArg(orvex_test::Widen(arg, CP_UTF8));
    }
    // The output handle must be inheritable, and CreateProcessW must also be told to inherit (the
    // TRUE below); with either missing, the program could not write to the file.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    Handle out;
    if (!output.empty()) {
        // Sharing for reading and deletion lets ZDriveView read the answer, and delete the file,
        // while the started program may still hold it open.
        out.reset(CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              &inherit, CREATE_ALWAYS, 0, nullptr));
        if (!out) return;
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    if (out) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = out.get();
        startup.hStdError = out.get();
    }
    PROCESS_INFORMATION started = {};
    // CreateProcessW may write into its command line, so it gets a modifiable, null-terminated
    // copy.
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    if (CreateProcessW(executable.c_str(), line.data(), nullptr, nullptr, out ? TRUE : FALSE, 0,
                       nullptr, directory.empty() ? nullptr : directory.c_str(), &startup,
                       &started)) {
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
    }
}

// The ids of the running processes whose program file is named `fileName`.
std::vector<DWORD> ProcessesNamed(const std::wstring& fileName) {
    std::vector<DWORD> ids;
    Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return ids;
    PROCESSENTRY32W entry = {};
    // Process32FirstW fails unless the size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        if (_wcsicmp(entry.szExeFile, fileName.c_str()) == 0) ids.push_back(entry.th32ProcessID);
    }
    return ids;
}

bool IsFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing path would
    // count as a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring WithoutTrailingSeparator(std::wstring path) {
    while (!path.empty() && path.back() == L'\\') path.pop_back();
    return path;
}

}  // namespace

// Waiting for link_ to read as a folder proves both that the link exists and that its target
// resolves; a dangling link leaves made_ false.
FolderLink::FolderLink(const std::wstring& link, const std::wstring& target)
    : link_(WithoutTrailingSeparator(link)) {
    const std::wstring folder = WithoutTrailingSeparator(target);
    if (orvex_test::UnderWine()) {
        const std::string unixLink = UnixPathOf(link_);
        const std::string unixTarget = UnixPathOf(folder);
        if (unixLink.empty() || unixTarget.empty()) return;
        StartUnix("/bin/ln", {"-s", unixTarget, unixLink});
        made_ = orvex_test::WaitUntil([this] { return IsFolder(link_); });
    } else {
        // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE: Windows 10 in developer mode.
        const DWORD unprivileged = 0x2;
        made_ = CreateSymbolicLinkW(link_.c_str(), folder.c_str(),
                                    SYMBOLIC_LINK_FLAG_DIRECTORY | unprivileged) &&
                IsFolder(link_);
    }
}

FolderLink::~FolderLink() {
    // Only the link goes, never what it leads to.
    if (orvex_test::UnderWine()) {
        const std::string unixLink = UnixPathOf(link_);
        if (unixLink.empty()) return;
        // Without -r, rm removes the link itself and does not descend into the folder behind it.
        StartUnix("/bin/rm", {"-f", unixLink});
        orvex_test::WaitUntil(
            [this] { return GetFileAttributesW(link_.c_str()) == INVALID_FILE_ATTRIBUTES; });
    } else {
        RemoveDirectoryW(link_.c_str());
    }
}

namespace {

// The size of the volume that holds `folder`, or 0 when it can't be read. SmallDrive compares
// these sizes to see a mount come and go.
ULONGLONG TotalBytes(const std::wstring& folder) {
    ULARGE_INTEGER total = {};
    if (!GetDiskFreeSpaceExW(folder.c_str(), nullptr, &total, nullptr)) return 0;
    return total.QuadPart;
}

// Shows the Unix folder `unixFolder` (the Unix path of `folder`) as a free
// drive letter of the prefix; its root ("Q:\\"), and the link made in
// `unixLink`; empty when no letter could be had.
std::wstring LinkFreeDriveLetter(const std::wstring& folder, const std::string& unixFolder,
                                 std::string& unixLink) {
    // The prefix's drive letters are the links in its dosdevices folder,
    // next to the one of drive C:.
    std::string dosdevices = UnixPathOf(L"C:\\");
    // For example, "/home/u/.wine/dosdevices/c:/" is cut to "/home/u/.wine/dosdevices/", to which
    // a letter and a colon are added for the new link.
    const size_t at = dosdevices.rfind("/c:");
    if (at == std::string::npos) return std::wstring();
    dosdevices.erase(at + 1);
    // The folder's own marker file tells whether a letter leads here (and
    // not to another test's drive taken at the same moment).
    const std::wstring marker = L"drive-" + std::to_wstring(GetCurrentProcessId());
    if (!orvex_test::WriteFileBytes(folder + marker, "")) return std::wstring();
    std::wstring found;
    // Tries y down to m, leaving out z, which ZDriveView relies on. A letter whose root already
    // answers is taken and skipped.
    for (wchar_t letter = L'y'; letter >= L'm' && found.empty(); --letter) {
        const std::wstring root = std::wstring(1, letter) + L":\\";
        if (GetFileAttributesW(root.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
        const std::string link = dosdevices + static_cast<char>(letter) + ":";
        StartUnix("/bin/ln", {"-s", unixFolder, link});
        // ln fails when another test made the same link first, and the letter then leads
        // elsewhere. The marker is not found there, so the next letter is tried.
        if (orvex_test::WaitUntil([&] { return orvex_test::FileExists(root + marker); }, 3000)) {
            unixLink = link;
            found = root;
        }
    }
    // The marker is needed only for the search, so it goes whether or not a letter was found.
    DeleteFileW((folder + marker).c_str());
    return found;
}

// An empty unixLink means no letter was taken, so destructors can call this after a constructor
// that gave up early.
void ForgetDriveLetter(const std::string& unixLink, const std::wstring& root) {
    if (unixLink.empty()) return;
    StartUnix("/bin/rm", {"-f", unixLink});
    orvex_test::WaitUntil(
        [&] { return GetFileAttributesW(root.c_str()) == INVALID_FILE_ATTRIBUTES; });
}

}  // namespace

// folder_ keeps exactly one trailing backslash because the marker's name is appended to it
// directly. root_ stays empty when no drive could be made.
FolderDrive::FolderDrive(const std::wstring& folder)
    : folder_(WithoutTrailingSeparator(folder) + L"\\") {
    if (!orvex_test::UnderWine()) return;
    std::string unixFolder = UnixPathOf(folder_);
    if (unixFolder.empty()) return;
    if (unixFolder.back() == '/') unixFolder.pop_back();
    root_ = LinkFreeDriveLetter(folder_, unixFolder, unixLink_);
}

FolderDrive::~FolderDrive() { ForgetDriveLetter(unixLink_, root_); }

// Creates the mount folder itself, so a path that already exists ends the setup with no drive.
SmallDrive::SmallDrive(const std::wstring& mountFolder, unsigned kib)
    : mountFolder_(WithoutTrailingSeparator(mountFolder) + L"\\") {
    if (!orvex_test::UnderWine()) return;
    if (!CreateDirectoryW(mountFolder_.c_str(), nullptr)) return;
    unixFolder_ = UnixPathOf(mountFolder_);
    if (!unixFolder_.empty() && unixFolder_.back() == '/') unixFolder_.pop_back();
    // Must be read before mounting: the wait below recognises the tmpfs by a total that differs
    // from this one and is no larger than asked. With kib = 1024 the limit is 1048576 bytes.
    const ULONGLONG before = TotalBytes(mountFolder_);
    const ULONGLONG size = static_cast<ULONGLONG>(kib) * 1024;
    StartUnix("/bin/mount",
              {"-t", "tmpfs", "-o", "size=" + std::to_string(kib) + "k", "tmpfs", unixFolder_});
    mounted_ = orvex_test::WaitUntil(
        [&] {
            const ULONGLONG total = TotalBytes(mountFolder_);
            return total != before && total <= size;
        },
        5000);
    if (!mounted_) return;

    root_ = LinkFreeDriveLetter(mountFolder_, unixFolder_, unixLink_);
}

// The letter goes first, as it leads into the mount. The size is read before umount because its
// change is the sign that the volume is gone; -l detaches the mount even while files on it are in
// use.
SmallDrive::~SmallDrive() {
    ForgetDriveLetter(unixLink_, root_);
    if (mounted_) {
        const ULONGLONG mountedSize = TotalBytes(mountFolder_);
        StartUnix("/bin/umount", {"-l", unixFolder_});
        orvex_test::WaitUntil([&] { return TotalBytes(mountFolder_) != mountedSize; });
    }
}

// The same file seen through drive Z:, or an empty string when any step fails.
std::wstring ZDriveView(const std::wstring& path) {
    if (!orvex_test::UnderWine()) return std::wstring();
    const std::string unixPath = UnixPathOf(path);
    if (unixPath.empty()) return std::wstring();
    // The Unix path that Wine gives runs through the prefix's drive links
    // (dosdevices/c:), whose colon no Windows path can hold: resolve it.
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    wchar_t answer[MAX_PATH] = {};
    // Passing 0 makes Windows pick an unused name and create the file, which stays empty until
    // readlink answers.
    if (GetTempFileNameW(temp, L"zv", 0, answer) == 0) return std::wstring();
    StartUnix("/bin/readlink", {"-f", unixPath}, answer);
    std::string real;
    const bool answered = orvex_test::WaitUntil([&] {
        real = orvex_test::ReadFileBytes(answer);
        // readlink ends its answer with a newline, so waiting for it avoids taking a half-written
        // path.
        return !real.empty() && real.back() == '\n';
    });
    DeleteFileW(answer);
    if (!answered) return std::wstring();
    real.pop_back();
    if (real.empty() || real.front() != '/') return std::wstring();
    std::wstring view = L"Z:" + orvex_test::Widen(real, CP_UTF8);
    for (wchar_t& c : view) {
        if (c == L'/') c = L'\\';
    }
    return GetFileAttributesW(view.c_str()) != INVALID_FILE_ATTRIBUTES ? view : std::wstring();
}

orvex_test::Child StartThroughWineLoader(const std::wstring& exe,
                                         const std::vector<std::wstring>& arguments,
                                         const std::wstring& directory) {
    orvex_test::Child child;
    const std::string unixExe = UnixPathOf(exe);
    if (unixExe.empty()) return child;
    const size_t slash = exe.find_last_of(L"\\");
    const std::wstring fileName = slash == std::wstring::npos ? exe : exe.substr(slash + 1);
    // Taken before the start, so that copies of the program already running are not mistaken for
    // the new one.
    const std::vector<DWORD> before = ProcessesNamed(fileName);
    std::vector<std::string> args = {unixExe};
    for (const std::wstring& argument : arguments) {
        args.push_back(orvex_test::Narrow(argument, CP_UTF8));
    }
    StartUnix("/usr/bin/wine", args, L"", directory);
    orvex_test::WaitUntil([&] {
        for (DWORD id : ProcessesNamed(fileName)) {
            if (std::find(before.begin(), before.end(), id) != before.end()) continue;
            // The handle StartUnix gets says nothing about the Windows program, so the process is
            // found by name and opened by id. The search ends at the first new id even if opening
            // fails, and the child then has no process handle.
            child.process.reset(OpenProcess(
                SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, id));
            if (child.process) child.pid = id;
            return true;
        }
        return false;
    });
    return child;
}

}  // namespace rdcli_test
