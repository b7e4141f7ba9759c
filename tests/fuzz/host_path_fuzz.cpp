// The host file path rules on any text:
// - FormOfPath and IsFullPathForm are the plain reading of the forms by
//   their prefixes (patterns below): full are "X:\", "\\server", "\\.\" and
//   "\\?\" paths, either separator, "\\?\" with backslashes alone literal;
// - ResolveHostFilePath is the plain reading of its rules over the path
//   split at every separator: the verdict, the root where the climb stops,
//   the folders, the file name and the name that decided a refusal;
// - a resolved path resolves to itself, its folder paths lead from the root
//   to the file one name at a time, and outside a literal path no name it
//   keeps is empty, "." or "..", holds a separator or a colon, or ends in a
//   space or a dot (a name Windows would store under another name);
// - outside a literal path "/" and "\" are the same;
// - TemporaryFileName writes "<name>.<pid>.tmp", IsTemporaryFileOf takes
//   back every such name in any ASCII case and answers for any other name
//   by the plain reading of its rule, leaving pid alone when it says no.
//
// Input: WTF-8 text (fuzz_support.h); the path up to the first zero unit,
// and after it a name that IsTemporaryFileOf is asked about. The writer's
// process id is drawn from the input.
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "host_path.h"

namespace {

using orvex::HostFilePath;
using orvex::PathForm;
using Verdict = HostFilePath::Verdict;

// Names a form for failure reports only. The switch has no default, so a value outside the
// enumerators falls through to the "?" at the end.
const char* Name(PathForm form) {
    switch (form) {
        case PathForm::Relative:
            return "relative";
        case PathForm::DriveRelative:
            return "drive-relative";
        case PathForm::Rooted:
            return "rooted";
        case PathForm::DriveAbsolute:
            return "drive-absolute";
        case PathForm::Unc:
            return "UNC";
        case PathForm::Device:
            return "device";
        case PathForm::Literal:
            return "literal";
    }
    return "?";
}

const char* Name(Verdict verdict) {
    switch (verdict) {
        case Verdict::Ok:
            return "ok";
        case Verdict::Empty:
            return "empty";
        case Verdict::NotFull:
            return "not full";
        case Verdict::NoFileName:
            return "no file name";
        case Verdict::DroppedEnding:
            return "dropped ending";
        case Verdict::UnusableName:
            return "unusable name";
    }
    return "?";
}

// The patterns overlap, so their order decides and the first match wins: "\\?\a" also fits the
// Device, Unc and Rooted patterns. "//?/a" misses the first pattern, which takes backslashes
// alone, and is Device; "\\.x\a" is Unc, because a separator or the end must follow the dot. Any
// character passes as a drive letter, so "1:\a" is DriveAbsolute; [\s\S] takes line breaks too,
// which a plain dot would not.
PathForm FormByTheRule(const std::wstring& path) {
    static const struct {
        std::wregex prefix;
        PathForm form;
    } kForms[] = {
        {std::wregex(LR"(^\\\\\?\\)"), PathForm::Literal},
        {std::wregex(LR"(^[\\/]{2}[.?]([\\/]|$))"), PathForm::Device},
        {std::wregex(LR"(^[\\/]{2})"), PathForm::Unc},
        {std::wregex(LR"(^[\\/])"), PathForm::Rooted},
        {std::wregex(LR"(^[\s\S]:[\\/])"), PathForm::DriveAbsolute},
        {std::wregex(LR"(^[\s\S]:)"), PathForm::DriveRelative},
    };
    for (const auto& f : kForms) {
        if (std::regex_search(path, f.prefix)) return f.form;
    }
    return PathForm::Relative;
}

// Changes A to Z alone and keeps the length, so an offset found in the lowered text is valid in
// the original. TemporaryByTheRule relies on that.
std::wstring AsciiLower(std::wstring text) {
    for (wchar_t& c : text) {
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return text;
}

bool IsDots(const std::wstring& name) { return name == L"." || name == L".."; }

// Root, folders and file name stay as a new HostFilePath has them. Since Same compares those as
// well, ResolveHostFilePath may not leave a half-built result behind when it refuses.
HostFilePath Refusal(Verdict verdict, const std::wstring& badName = std::wstring()) {
    HostFilePath refused;
    refused.verdict = verdict;
    refused.badName = badName;
    return refused;
}

// Splits the path, takes the root off the front, then walks the remaining names with a stack.
// "C:\a\..\b\c.txt" gives the parts "C:", "a", "..", "b", "c.txt"; ".." pops "a", which leaves the
// root "C:\", the folder "b" and the file "c.txt". The order of the checks is part of the rule, as
// it decides which verdict a path with several faults gets.
HostFilePath ResolveByTheRule(const std::wstring& path) {
    if (path.empty()) return Refusal(Verdict::Empty);
    const PathForm form = FormByTheRule(path);
    if (form != PathForm::DriveAbsolute && form != PathForm::Unc && form != PathForm::Device &&
        form != PathForm::Literal) {
        return Refusal(Verdict::NotFull);
    }
    const bool literal = form == PathForm::Literal;
    // A literal path shares the root layout of a device path, and in neither may the name after
    // the prefix be climbed over.
    const bool device = literal || form == PathForm::Device;

    // Every separator parts the text: "C:", or "", "" and the rest.
    std::vector<std::wstring> parts(1);
    for (wchar_t c : path) {
        // In a literal path "/" is an ordinary character and stays inside its name.
        if (c == L'\\' || (!literal && c == L'/')) {
            parts.emplace_back();
        } else {
            parts.back().push_back(c);
        }
    }

    // The root: "C:\", "\\server\share\", "\\?\device\", "\\?\UNC\server\share\".
    HostFilePath result;
    size_t first;
    if (form == PathForm::DriveAbsolute) {
        result.root = parts[0] + L"\\";
        first = 1;
    } else {
        result.root = L"\\\\";
        // The two leading separators leave parts[0] and parts[1] empty, so the server, or the "."
        // or "?" of a device path, is parts[2].
        size_t at = 2, count = 2;
        if (device) {
            result.root += parts[2] + L"\\";
            at = 3;
            // "\\?\UNC\srv\share\f" has "UNC", "srv" and "share" at 3 to 5, so the names start at
            // 6; "\\?\C:\f" has one root part and its names start at 4. The size test is for a
            // bare "\\.", which has three parts and is refused by the loop below.
            count = parts.size() > 3 && AsciiLower(parts[3]) == L"unc" ? 3 : 1;
        }
        for (size_t i = at; i < at + count; ++i) {
            // A root cut short has no room for a file: "\\server" has no parts[3]. An empty share,
            // as in "\\server\\f", ends the same way.
            if (i >= parts.size() || parts[i].empty()) return Refusal(Verdict::NoFileName);
            if (IsDots(parts[i])) return Refusal(Verdict::UnusableName, parts[i]);
            result.root += parts[i] + L"\\";
        }
        first = at + count;
    }

    // Looks at the last part before any name is judged, so "C:\a:b\" is NoFileName and not
    // UnusableName. It also ensures that the last part is a real name, which the loop either keeps
    // or refuses, so kept is not empty when the file name is taken from it.
    if (parts.size() <= first || parts.back().empty() || IsDots(parts.back())) {
        return Refusal(Verdict::NoFileName);
    }
    std::vector<std::wstring> kept;
    for (size_t i = first; i < parts.size(); ++i) {
        const std::wstring& name = parts[i];
        // Nothing is normalised in a literal path, so what would be skipped or climbed elsewhere
        // is refused. For a doubled backslash the bad name is the empty string.
        if (literal && (name.empty() || IsDots(name))) return Refusal(Verdict::UnusableName, name);
        if (name.empty() || name == L".") continue;
        // At the root a climb stops silently on a drive or share, so "C:\..\a" is "C:\a"; a device
        // path is refused instead.
        if (name == L"..") {
            if (!kept.empty()) {
                kept.pop_back();
            } else if (device) {
                return Refusal(Verdict::UnusableName, name);
            }
            continue;
        }
        // Names are judged as they are met, before a later ".." could remove them: "C:\a.\..\b" is
        // refused for "a.". The colon comes first, so "a:." is UnusableName and not DroppedEnding.
        if (name.find(L':') != std::wstring::npos) return Refusal(Verdict::UnusableName, name);
        // A name such as "..." is not one of the two dot names and is refused here.
        if (!literal && (name.back() == L' ' || name.back() == L'.')) {
            return Refusal(Verdict::DroppedEnding, name);
        }
        kept.push_back(name);
    }
    result.fileName = kept.back();
    kept.pop_back();
    result.folders = kept;
    result.verdict = Verdict::Ok;
    return result;
}

std::string Describe(const HostFilePath& h) {
    std::string out = Name(h.verdict);
    if (h.verdict == Verdict::Ok) {
        out += ", root " + fuzz::Shown(h.root) + ", folders";
        for (const std::wstring& f : h.folders) out += " " + fuzz::Shown(f);
        out += ", file " + fuzz::Shown(h.fileName);
    } else if (!h.badName.empty()) {
        out += " " + fuzz::Shown(h.badName);
    }
    return out;
}

// Compares badName too, so both readings of a path with several bad names must stop at the same
// one.
bool Same(const HostFilePath& a, const HostFilePath& b) {
    return a.verdict == b.verdict && a.root == b.root && a.folders == b.folders &&
           a.fileName == b.fileName && a.badName == b.badName;
}

// Expects the verdict Ok. Rebuilds each folder path from the parts and compares it with what the
// methods of host return.
void CheckResolved(const std::wstring& path, const HostFilePath& host, bool literal) {
    const std::string about = "path " + fuzz::Shown(path) + ": " + Describe(host);
    FUZZ_REQUIRE(!host.root.empty() && host.root.back() == L'\\', about);
    std::wstring climb = host.root;
    for (size_t i = 1; i <= host.folders.size(); ++i) {
        // The root already ends in a backslash, so one is added only from the second folder on:
        // "C:\", "C:\a", "C:\a\b".
        climb += (i > 1 ? L"\\" : L"") + host.folders[i - 1];
        FUZZ_REQUIRE(host.FolderPath(i) == climb, "folder path " + std::to_string(i) + " " +
                                                      fuzz::Shown(host.FolderPath(i)) + ", " +
                                                      about);
    }
    FUZZ_REQUIRE(host.FolderPath(0) == host.root, about);
    const std::wstring file =
        host.folders.empty() ? host.root + host.fileName : climb + L"\\" + host.fileName;
    FUZZ_REQUIRE(host.FilePath() == file,
                 "file path " + fuzz::Shown(host.FilePath()) + ", " + about);

    std::vector<std::wstring> names = host.folders;
    names.push_back(host.fileName);
    for (const std::wstring& name : names) {
        FUZZ_REQUIRE(!name.empty() && !IsDots(name) && name.find(L'\\') == std::wstring::npos &&
                         name.find(L':') == std::wstring::npos,
                     "kept name " + fuzz::Shown(name) + ", " + about);
        if (!literal) {
            FUZZ_REQUIRE(
                name.find(L'/') == std::wstring::npos && name.back() != L' ' && name.back() != L'.',
                "kept name " + fuzz::Shown(name) + ", " + about);
        }
    }

    // The form may change on the way: "//?/C:/a" is a device path, but its file path "\\?\C:\a" is
    // literal. The result must be the same all the same.
    const HostFilePath again = orvex::ResolveHostFilePath(host.FilePath());
    FUZZ_REQUIRE(Same(again, host), "resolved again: " + Describe(again) + ", " + about);
}

// Prefix and suffix are compared in lower case, the digits are cut from the name as given. For
// "a.txt", "A.TXT.42.tmp" has 12 units, less 6 for "a.txt." and 4 for ".tmp", which leaves "42".
bool TemporaryByTheRule(const std::wstring& name, const std::wstring& fileName, uint32_t* pid) {
    const std::wstring lowered = AsciiLower(name);
    const std::wstring start = AsciiLower(fileName) + L".";
    const std::wstring end = L".tmp";
    // The length test must come first. It keeps the two ends from sharing a dot, as in "a.tmp" for
    // "a", and leaves at least one digit for stoull, which throws on empty text.
    if (lowered.size() < start.size() + 1 + end.size() ||
        lowered.compare(0, start.size(), start) != 0 ||
        lowered.compare(lowered.size() - end.size(), end.size(), end) != 0) {
        return false;
    }
    const std::wstring digits = name.substr(start.size(), name.size() - start.size() - end.size());
    // The largest pid, 4294967295, has ten digits. The limit also keeps stoull from throwing on
    // overflow.
    if (digits.size() > 10 || digits.find_first_not_of(L"0123456789") != std::wstring::npos) {
        return false;
    }
    const uint64_t value = std::stoull(digits);
    // Ten digits can exceed 32 bits, hence the 64-bit value. Writing it back out rejects leading
    // zeros: "042" reads as 42, which is written "42".
    if (value > 0xFFFFFFFFull || std::to_wstring(value) != digits) return false;
    *pid = static_cast<uint32_t>(value);
    return true;
}

std::wstring ToggledCase(std::wstring text) {
    for (wchar_t& c : text) {
        if (c >= L'a' && c <= L'z') {
            c = static_cast<wchar_t>(c - L'a' + L'A');
        } else if (c >= L'A' && c <= L'Z') {
            c = static_cast<wchar_t>(c - L'A' + L'a');
        }
    }
    return text;
}

// A null asked skips the comparison of a free name with the rule.
void CheckTemporaryNames(const std::wstring& fileName, uint32_t pid, const std::wstring* asked) {
    const std::wstring name = orvex::TemporaryFileName(fileName, pid);
    const std::wstring expected = fileName + L"." + std::to_wstring(pid) + L".tmp";
    FUZZ_REQUIRE(name == expected,
                 "temporary " + fuzz::Shown(name) + " instead of " + fuzz::Shown(expected));
    for (const std::wstring& variant : {name, ToggledCase(name), AsciiLower(name)}) {
        // Starts as a value that differs from pid in every bit, so a match that did not store the
        // pid cannot pass.
        uint32_t back = ~pid;
        FUZZ_REQUIRE(orvex::IsTemporaryFileOf(variant, fileName, &back) && back == pid,
                     "temporary " + fuzz::Shown(variant) + " of " + fuzz::Shown(fileName) +
                         " not taken back as " + std::to_string(pid));
    }
    if (asked != nullptr) {
        // Both start equal, so a pid changed on a refusal shows as a difference.
        uint32_t got = 7, expectedPid = 7;
        const bool is = orvex::IsTemporaryFileOf(*asked, fileName, &got);
        const bool rule = TemporaryByTheRule(*asked, fileName, &expectedPid);
        FUZZ_REQUIRE(is == rule && got == expectedPid,
                     fuzz::Shown(*asked) + (is ? " is" : " is not") + " a temporary file of " +
                         fuzz::Shown(fileName) + " with pid " + std::to_string(got) +
                         "; by the rule " + (rule ? "it is, " : "it is not, ") +
                         std::to_string(expectedPid));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring text = fuzz::Utf16FromBytes<wchar_t>(data, size);
    const size_t zero = text.find(L'\0');
    // Without a zero unit, find gives npos and substr takes the whole text.
    const std::wstring path = text.substr(0, zero);
    const std::wstring asked = zero == std::wstring::npos ? std::wstring() : text.substr(zero + 1);
    // Depends on the input bytes alone, so a failing input gives the same pid on every run. The
    // unsigned arithmetic wraps.
    uint32_t pid = 2166136261u;
    for (size_t i = 0; i < size; ++i) pid = (pid ^ data[i]) * 16777619u;

    const PathForm form = orvex::FormOfPath(path);
    const PathForm formByRule = FormByTheRule(path);
    FUZZ_REQUIRE(form == formByRule, std::string(Name(form)) + " instead of " + Name(formByRule) +
                                         ", path " + fuzz::Shown(path));
    FUZZ_REQUIRE(
        orvex::IsFullPathForm(form) == (form == PathForm::DriveAbsolute || form == PathForm::Unc ||
                                        form == PathForm::Device || form == PathForm::Literal),
        std::string(Name(form)) + " full or not");

    const HostFilePath host = orvex::ResolveHostFilePath(path);
    const HostFilePath byRule = ResolveByTheRule(path);
    FUZZ_REQUIRE(Same(host, byRule), Describe(host) + " instead of " + Describe(byRule) +
                                         ", path " + fuzz::Shown(path));
    if (host.verdict == Verdict::Ok) CheckResolved(path, host, form == PathForm::Literal);

    if (form != PathForm::Literal) {
        // A path with mixed separators is compared with both uniform spellings. Even the roots
        // must agree, since a root is written with backslashes whatever the input used.
        for (wchar_t separator : {L'\\', L'/'}) {
            std::wstring other = path;
            for (wchar_t& c : other) {
                if (c == L'\\' || c == L'/') c = separator;
            }
            if (orvex::FormOfPath(other) != form) continue;  // "//?/" becomes literal
            const HostFilePath same = orvex::ResolveHostFilePath(other);
            FUZZ_REQUIRE(Same(same, host), "with every separator " +
                                               fuzz::Shown(std::wstring(1, separator)) + ": " +
                                               Describe(same) + " instead of " + Describe(host) +
                                               ", path " + fuzz::Shown(path));
        }
    }

    // A refused path stands in as the file name itself, so empty names and names with separators
    // are tried too.
    const std::wstring fileName = host.verdict == Verdict::Ok ? host.fileName : path;
    CheckTemporaryNames(fileName, pid, zero == std::wstring::npos ? nullptr : &asked);
    // Zero and the largest 32-bit value are the ends of the pid range, with one digit and ten.
    CheckTemporaryNames(fileName, 0, nullptr);
    CheckTemporaryNames(fileName, 0xFFFFFFFFu, nullptr);
    return 0;
}
