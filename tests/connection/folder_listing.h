// What a folder holds, for tests that check what a run left behind.
#pragma once

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "unique_resource.h"

namespace orvex_test {

// The names in a folder ("C:\dir" or "C:\dir\"), "." and ".." left out,
// sorted; empty when the folder cannot be listed.
inline std::vector<std::wstring> FolderNames(const std::wstring& folder) {
    std::vector<std::wstring> names;
    std::wstring pattern = folder;
    if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
    WIN32_FIND_DATAW found;
    win32::UniqueFindHandle search(FindFirstFileW((pattern + L"*").c_str(), &found));
    if (!search) return names;
    do {
        std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(search.get(), &found));
    std::sort(names.begin(), names.end());
    return names;
}

inline bool IsFolder(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace orvex_test
