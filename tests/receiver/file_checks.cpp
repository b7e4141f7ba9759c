#include "file_checks.h"

#include <algorithm>
#include <regex>

#include "log_entry.h"
#include "unique_resource.h"

namespace rdcli_test {

std::vector<std::wstring> FilesIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found = {};
    win32::UniqueFindHandle search(FindFirstFileW((folder + L"*").c_str(), &found));
    if (!search) return names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
    } while (FindNextFileW(search.get(), &found));
    std::sort(names.begin(), names.end());
    return names;
}

DWORD RestrictiveAttributes(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) &
           (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
}

std::wstring ErrorText(DWORD code) {
    wchar_t* text = nullptr;
    DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0x400, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring result(text != nullptr ? text : L"", n);
    if (text != nullptr) LocalFree(text);
    return result;
}

std::wstring Trimmed(std::wstring text) {
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
        text.pop_back();
    }
    return text;
}

std::vector<std::string> LogLines(const std::string& bytes) {
    std::vector<std::string> lines;
    const std::regex prefix("^<<\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d>> ");
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back("unterminated: " + bytes.substr(start));
            break;
        }
        std::string line = bytes.substr(start, end - start);
        std::smatch match;
        if (std::regex_search(line, match, prefix)) {
            lines.push_back("T " + match.suffix().str());
        } else {
            lines.push_back("  " + line);
        }
        start = end + 2;
    }
    return lines;
}

std::string Logged(const std::wstring& text) { return EncodeLogEntry(text, nullptr, false); }

}  // namespace rdcli_test
