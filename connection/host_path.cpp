#include "host_path.h"

#include <cstddef>

namespace orvex {

namespace {

const wchar_t kTemporarySuffix[] = L".tmp";

bool IsEitherSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The names of text from start on, split at each separator; an empty name
// stands for each separator that follows another (or ends the text).
std::vector<std::wstring> SplitNames(const std::wstring& text, size_t start, bool literal) {
    std::vector<std::wstring> names;
    if (start > text.size()) return names;
    std::wstring name;
    for (size_t i = start; i < text.size(); ++i) {
        wchar_t c = text[i];
        if (c == L'\\' || (!literal && c == L'/')) {
            names.push_back(name);
            name.clear();
        } else {
            name.push_back(c);
        }
    }
    names.push_back(name);
    return names;
}

bool IsDotName(const std::wstring& name) { return name == L"." || name == L".."; }

wchar_t AsciiLower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c; }

bool SameAsciiCase(const std::wstring& a, size_t at, const std::wstring& b) {
    if (a.size() < at || a.size() - at < b.size()) return false;
    for (size_t i = 0; i < b.size(); ++i) {
        if (AsciiLower(a[at + i]) != AsciiLower(b[i])) return false;
    }
    return true;
}

}  // namespace

PathForm FormOfPath(const std::wstring& path) {
    if (path.empty()) return PathForm::Relative;
    if (IsEitherSeparator(path[0])) {
        if (path.size() < 2 || !IsEitherSeparator(path[1])) return PathForm::Rooted;
        // "\\." and "\\?" followed by a separator or nothing: the local
        // device namespace. Only "\\?\" written with backslashes alone skips
        // the normalization.
        if (path.size() >= 3 && (path[2] == L'.' || path[2] == L'?') &&
            (path.size() == 3 || IsEitherSeparator(path[3]))) {
            bool literal = path.size() >= 4 && path[0] == L'\\' && path[1] == L'\\' &&
                           path[2] == L'?' && path[3] == L'\\';
            return literal ? PathForm::Literal : PathForm::Device;
        }
        return PathForm::Unc;
    }
    if (path.size() >= 2 && path[1] == L':') {
        return path.size() >= 3 && IsEitherSeparator(path[2]) ? PathForm::DriveAbsolute
                                                              : PathForm::DriveRelative;
    }
    return PathForm::Relative;
}

bool IsFullPathForm(PathForm form) {
    return form == PathForm::DriveAbsolute || form == PathForm::Unc || form == PathForm::Device ||
           form == PathForm::Literal;
}

std::wstring HostFilePath::FolderPath(size_t count) const {
    std::wstring path = root;
    for (size_t i = 0; i < count && i < folders.size(); ++i) {
        if (i > 0) path.push_back(L'\\');
        path += folders[i];
    }
    return path;
}

std::wstring HostFilePath::PathOf(const std::wstring& name) const {
    return folders.empty() ? root + name : ParentPath() + L"\\" + name;
}

namespace {

HostFilePath Refused(HostFilePath::Verdict verdict, const std::wstring& badName = std::wstring()) {
    HostFilePath refused;
    refused.verdict = verdict;
    refused.badName = badName;
    return refused;
}

}  // namespace

HostFilePath ResolveHostFilePath(const std::wstring& path) {
    using Verdict = HostFilePath::Verdict;
    if (path.empty()) return Refused(Verdict::Empty);
    const PathForm form = FormOfPath(path);
    if (!IsFullPathForm(form)) return Refused(Verdict::NotFull);
    const bool literal = form == PathForm::Literal;
    const bool device = form == PathForm::Device || literal;
    const bool drive = form == PathForm::DriveAbsolute;
    std::vector<std::wstring> names = SplitNames(path, drive ? 3 : device ? 4 : 2, literal);

    // The root: the drive; the server and share; the device, or UNC with
    // its server and share.
    HostFilePath result;
    size_t rootNames = 0;
    if (drive) {
        result.root = path.substr(0, 2);
    } else {
        result.root = L"\\\\";
        if (device) {
            result.root.append(1, path[2]).append(1, L'\\');
            rootNames = 1;
        }
        if (!device ||
            (!names.empty() && names[0].size() == 3 && SameAsciiCase(names[0], 0, L"UNC"))) {
            rootNames += 2;
        }
        for (size_t i = 0; i < rootNames; ++i) {
            if (i >= names.size() || names[i].empty()) return Refused(Verdict::NoFileName);
            if (IsDotName(names[i])) return Refused(Verdict::UnusableName, names[i]);
            if (i > 0) result.root.push_back(L'\\');
            result.root += names[i];
        }
    }
    result.root.push_back(L'\\');

    if (names.size() <= rootNames || names.back().empty() || IsDotName(names.back())) {
        return Refused(Verdict::NoFileName);
    }
    for (size_t i = rootNames; i < names.size(); ++i) {
        const std::wstring& name = names[i];
        if (literal && (name.empty() || IsDotName(name))) {
            return Refused(Verdict::UnusableName, name);
        }
        if (name.empty() || name == L".") continue;
        if (name == L"..") {
            // At the root of a drive or share it stays there; Windows would
            // take a device name with it ("\\.\C:\.." is "\\.\").
            if (!result.folders.empty()) {
                result.folders.pop_back();
            } else if (device) {
                return Refused(Verdict::UnusableName, name);
            }
            continue;
        }
        if (name.find(L':') != std::wstring::npos) return Refused(Verdict::UnusableName, name);
        if (!literal && (name.back() == L' ' || name.back() == L'.')) {
            return Refused(Verdict::DroppedEnding, name);
        }
        result.folders.push_back(name);
    }
    result.fileName = result.folders.back();
    result.folders.pop_back();
    result.verdict = Verdict::Ok;
    return result;
}

std::wstring TemporaryFileName(const std::wstring& fileName, uint32_t pid) {
    wchar_t digits[10];
    size_t at = sizeof digits / sizeof digits[0];
    do {
        digits[--at] = static_cast<wchar_t>(L'0' + pid % 10);
        pid /= 10;
    } while (pid != 0);
    std::wstring name(fileName);
    return name.append(1, L'.')
        .append(digits + at, sizeof digits / sizeof digits[0] - at)
        .append(kTemporarySuffix);
}

bool IsTemporaryFileOf(const std::wstring& name, const std::wstring& fileName, uint32_t* pid) {
    const std::wstring suffix = kTemporarySuffix;
    if (name.size() < fileName.size() + 1 + 1 + suffix.size()) return false;
    if (!SameAsciiCase(name, 0, fileName) || name[fileName.size()] != L'.') return false;
    const size_t digitsEnd = name.size() - suffix.size();
    if (!SameAsciiCase(name, digitsEnd, suffix)) return false;
    const size_t first = fileName.size() + 1;
    // As written: decimal, no sign, no leading zero, at most 32 bits.
    if (digitsEnd - first > 10 || (name[first] == L'0' && digitsEnd - first > 1)) return false;
    uint64_t value = 0;
    for (size_t i = first; i < digitsEnd; ++i) {
        if (name[i] < L'0' || name[i] > L'9') return false;
        value = value * 10 + static_cast<uint64_t>(name[i] - L'0');
    }
    if (value > 0xFFFFFFFFull) return false;
    *pid = static_cast<uint32_t>(value);
    return true;
}

}  // namespace orvex
