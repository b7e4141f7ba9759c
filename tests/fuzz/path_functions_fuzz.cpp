// The receiver's path functions on any text:
// - the splitters: directory and file name put back give the path, and so
//   do the directory, the stem, "." and the extension when the file name
//   has a "."; the directory is empty or ends at a colon or a backslash, the
//   file name holds neither, the extension no "."; a "." in the directory
//   never counts;
// - the name on disk is the name without its trailing dots and spaces, by
//   the plain reading of that rule;
// - device names are the plain reading of the rule: the last part of the
//   path (after "\" or "/", or after "X:") is CON, PRN, AUX, NUL, CONIN$,
//   CONOUT$, COM or LPT with a digit 1 to 9 or a superscript 1 to 3, in any
//   ASCII case, followed by nothing, by spaces, or by spaces and a "." or
//   ":" and anything;
// - the UTF-8 length counts each character's bytes (a lone surrogate three);
// - the side names of a file, for two processes and several attempts, each
//   without and with ".tmp": the mark ".~<pid>[-<attempt>]<tail>" in upper
//   case hexadecimal stays whole at the end; the name is the plain reading
//   of the shortening rule (the longest start of the stem, cut between
//   characters, with the type and the mark that fits; else the longest
//   start of the whole name), applied to the part after the last "/" (a
//   separator to Windows); every name lies in the file's folder as Windows
//   reads it, and its own part fits one part of a path (255 UTF-16 units
//   and 255 bytes of UTF-8); a shortened name is no device name unless the
//   file's name is one; no two are the same name and none is the file's
//   own, in any ASCII case.
//
// Input: four bytes of a process id (little-endian), one byte of an
// attempt, then the path as WTF-8 (fuzz_support.h), so that any unit, a
// lone surrogate included, can come.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "path_functions.h"

namespace {

const size_t kMaxUnits = 255;
const size_t kMaxBytes = 255;

bool IsHigh(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

wchar_t Upper(wchar_t c) { return c >= L'a' && c <= L'z' ? c - L'a' + L'A' : c; }

bool SameIgnoringAsciiCase(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Upper(a[i]) != Upper(b[i])) return false;
    }
    return true;
}

bool StartsIgnoringAsciiCase(const std::wstring& text, const std::wstring& start) {
    return text.size() >= start.size() &&
           SameIgnoringAsciiCase(text.substr(0, start.size()), start);
}

// The bytes of each character in UTF-8; `ends[k]` is true where a cut
// after k units parts no surrogate pair.
struct Characters {
    std::vector<size_t> bytesBefore;  // bytes of the first k units, at character ends
    std::vector<bool> ends;
    explicit Characters(const std::wstring& s)
        : bytesBefore(s.size() + 1, 0), ends(s.size() + 1, true) {
        for (size_t i = 0; i < s.size(); ++i) {
            const wchar_t c = s[i];
            if (IsHigh(c) && i + 1 < s.size() && IsLow(s[i + 1])) {
                ends[i + 1] = false;
                bytesBefore[i + 1] = bytesBefore[i];
                bytesBefore[i + 2] = bytesBefore[i] + 4;
                ++i;
                continue;
            }
            bytesBefore[i + 1] = bytesBefore[i] + (c < 0x80 ? 1 : c < 0x800 ? 2 : 3);
        }
    }
    size_t Bytes() const { return bytesBefore.back(); }
};

bool DeviceByTheRule(const std::wstring& path) {
    size_t start = path.find_last_of(L"\\/");
    if (start != std::wstring::npos) {
        ++start;
    } else {
        start = path.size() >= 2 && path[1] == L':' ? 2 : 0;
    }
    const std::wstring last = path.substr(start);
    std::vector<std::wstring> devices = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    for (const wchar_t* port : {L"COM", L"LPT"}) {
        for (wchar_t digit : std::wstring(L"123456789\u00b9\u00b2\u00b3")) {
            devices.push_back(port + std::wstring(1, digit));
        }
    }
    for (const std::wstring& device : devices) {
        if (!StartsIgnoringAsciiCase(last, device)) continue;
        size_t rest = device.size();
        while (rest < last.size() && last[rest] == L' ') ++rest;
        if (rest == last.size() || last[rest] == L'.' || last[rest] == L':') return true;
    }
    return false;
}

std::wstring Hex(unsigned long value) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%lX", value);
    return std::wstring(digits, digits + std::char_traits<char>::length(digits));
}

// The longest start of `head`, cut between characters and not empty, that
// fits with `tail` and is not `avoid`; empty when none does.
std::wstring LongestFitting(const std::wstring& head, const std::wstring& tail,
                            const std::wstring& avoid) {
    const Characters h(head);
    const Characters t(tail);
    for (size_t k = head.size(); k >= 1; --k) {
        if (!h.ends[k]) continue;
        const std::wstring name = head.substr(0, k) + tail;
        if (k + tail.size() <= kMaxUnits && h.bytesBefore[k] + t.Bytes() <= kMaxBytes &&
            !SameIgnoringAsciiCase(name, avoid)) {
            return name;
        }
    }
    return std::wstring();
}

std::wstring NameWithMarkByTheRule(const std::wstring& name, const std::wstring& mark) {
    const size_t slash = name.rfind(L'/');
    if (slash != std::wstring::npos) {
        const std::wstring last = NameWithMarkByTheRule(name.substr(slash + 1), mark);
        return last.empty() ? last : name.substr(0, slash + 1) + last;
    }
    const std::wstring whole = name + mark;
    if (whole.size() <= kMaxUnits && Characters(whole).Bytes() <= kMaxBytes) return whole;
    const size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos && dot > 0) {
        const std::wstring kept =
            LongestFitting(name.substr(0, dot), name.substr(dot) + mark, name);
        if (!kept.empty() && !DeviceByTheRule(kept)) return kept;
    }
    return LongestFitting(name, mark, name);
}

void CheckSplitters(const std::wstring& path) {
    const std::string about = "path " + fuzz::Shown(path);
    const std::wstring directory = DirectoryOf(path);
    const std::wstring file = FileNameOf(path);
    FUZZ_REQUIRE(directory + file == path, "directory " + fuzz::Shown(directory) + ", file " +
                                               fuzz::Shown(file) + ", " + about);
    FUZZ_REQUIRE(directory.empty() || directory.back() == L':' || directory.back() == L'\\',
                 "directory " + fuzz::Shown(directory) + ", " + about);
    FUZZ_REQUIRE(file.find_first_of(L":\\") == std::wstring::npos,
                 "file " + fuzz::Shown(file) + ", " + about);
    const std::wstring stem = StemOf(path);
    const std::wstring extension = ExtensionOf(path);
    const size_t dot = file.rfind(L'.');
    if (dot == std::wstring::npos) {
        FUZZ_REQUIRE(
            stem.empty() && extension.empty(),
            "stem " + fuzz::Shown(stem) + ", extension " + fuzz::Shown(extension) + ", " + about);
    } else {
        FUZZ_REQUIRE(
            directory + stem + L"." + extension == path &&
                extension.find(L'.') == std::wstring::npos,
            "stem " + fuzz::Shown(stem) + ", extension " + fuzz::Shown(extension) + ", " + about);
    }
}

void CheckStored(const std::wstring& name) {
    const std::wstring stored = StoredFileName(name);
    const std::string about = "name " + fuzz::Shown(name) + " stored as " + fuzz::Shown(stored);
    FUZZ_REQUIRE(name.compare(0, stored.size(), stored) == 0, about);
    FUZZ_REQUIRE(name.find_first_not_of(L". ", stored.size()) == std::wstring::npos, about);
    FUZZ_REQUIRE(stored.empty() || (stored.back() != L'.' && stored.back() != L' '), about);
}

void CheckSideNames(const std::wstring& fileName, unsigned long pid, unsigned attempt) {
    const std::wstring stored = StoredFileName(fileName);
    const bool device = DeviceByTheRule(stored);
    const unsigned long otherPid = pid ^ (1ul + attempt);
    const struct {
        unsigned long pid;
        unsigned attempt;
    } keys[] = {{pid, 0}, {pid, 1}, {pid, attempt}, {pid, 99}, {otherPid, 0}, {otherPid, attempt}};
    std::vector<std::wstring> names;
    std::vector<std::wstring> marks;
    for (const auto& key : keys) {
        for (const wchar_t* tail : {L"", L".tmp"}) {
            std::wstring mark = L".~" + Hex(key.pid);
            if (key.attempt != 0) mark += L"-" + Hex(key.attempt);
            mark += tail;
            bool seen = false;
            for (const std::wstring& m : marks) seen = seen || m == mark;
            if (seen) continue;  // the attempt given may be 0, 1 or 99
            const std::wstring name = SideFileName(fileName, key.pid, key.attempt, tail);
            const std::string about = "side name " + fuzz::Shown(name) + " with mark " +
                                      fuzz::Shown(mark) + ", file name " + fuzz::Shown(fileName);
            const std::wstring expected = NameWithMarkByTheRule(stored, mark);
            FUZZ_REQUIRE(name == expected, "instead of " + fuzz::Shown(expected) + ": " + about);
            FUZZ_REQUIRE(name.size() >= mark.size() &&
                             name.compare(name.size() - mark.size(), mark.size(), mark) == 0 &&
                             (name.size() > mark.size() || stored.empty()),
                         about);
            const size_t slash = stored.rfind(L'/');
            const std::wstring folders =
                slash == std::wstring::npos ? std::wstring() : stored.substr(0, slash + 1);
            FUZZ_REQUIRE(name.compare(0, folders.size(), folders) == 0 &&
                             name.find(L'/', folders.size()) == std::wstring::npos,
                         "not beside the file: " + about);
            const std::wstring own = name.substr(folders.size());
            FUZZ_REQUIRE(own.size() <= kMaxUnits && Characters(own).Bytes() <= kMaxBytes &&
                             Utf8Length(own) == Characters(own).Bytes(),
                         about);
            if (name != stored + mark) FUZZ_REQUIRE(device || !DeviceByTheRule(name), about);
            FUZZ_REQUIRE(!SameIgnoringAsciiCase(name, stored), "the file's own name: " + about);
            for (const std::wstring& other : names) {
                FUZZ_REQUIRE(!SameIgnoringAsciiCase(name, other),
                             "the same as " + fuzz::Shown(other) + ": " + about);
            }
            names.push_back(name);
            marks.push_back(mark);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5 || size > 1024) return 0;
    const unsigned long pid =
        data[0] | data[1] << 8 | data[2] << 16 | static_cast<unsigned long>(data[3]) << 24;
    const unsigned attempt = data[4] % 100;
    const std::wstring path = fuzz::Utf16FromBytes<wchar_t>(data + 5, size - 5);

    CheckSplitters(path);
    const std::wstring file = FileNameOf(path);
    CheckStored(path);
    CheckStored(file);

    const bool device = IsReservedDeviceName(path);
    FUZZ_REQUIRE(device == DeviceByTheRule(path),
                 std::string(device ? "a device: " : "no device: ") + fuzz::Shown(path));
    FUZZ_REQUIRE(Utf8Length(path) == Characters(path).Bytes(),
                 std::to_string(Utf8Length(path)) + " bytes of UTF-8: " + fuzz::Shown(path));

    CheckSideNames(file, pid, attempt);
    return 0;
}
