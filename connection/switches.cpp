#include "switches.h"

#include <cwchar>

namespace orvex {

const wchar_t kBrowserOrigin[] = L"chrome-extension";
const wchar_t kInstallHostSwitch[] = L"-installhost";
const wchar_t kConnectHostSwitch[] = L"-connecthost";
const SwitchWithValue kInstallPathSwitch = {L"-installpath", 13, L' '};
const SwitchWithValue kRunOnceSwitch = {L"-runonce", 10, L'"'};
const SwitchWithValue kHostIdSwitch = {L"-hostid", 8, L' '};
const SwitchWithValue kUuidSwitch = {L"-uuid", 6, L' '};

bool HasSwitch(const UTL_String& line, const wchar_t* name) {
    return line.find(UTL_String(name), 0) != UTL_String::NOT_FOUND;
}

bool IsBrowserStart(const UTL_String& line) {
    static const wchar_t kOriginScheme[] = L"chrome-extension://";
    constexpr size_t kSchemeLength = sizeof kOriginScheme / sizeof kOriginScheme[0] - 1;
    if (line.getLength() == 0) return false;
    const wchar_t* p = line.getWide();
    while (*p == L' ' || *p == L'\t') ++p;
    bool quoted = *p == L'"';
    if (quoted) ++p;
    if (std::wcsncmp(p, kOriginScheme, kSchemeLength) != 0) return false;
    p += kSchemeLength;
    const wchar_t* id = p;
    while (*p != L'\0' && *p != L'/' && *p != L' ' && *p != L'\t' && *p != L'"') ++p;
    if (p == id || *p != L'/') return false;
    ++p;
    if (quoted) return *p == L'"';
    return *p == L'\0' || *p == L' ' || *p == L'\t';
}

UTL_String SwitchValue(const UTL_String& line, const SwitchWithValue& sw, bool* present) {
    uint32_t at = line.find(UTL_String(sw.name), 0);
    if (present != nullptr) *present = at != UTL_String::NOT_FOUND;
    if (at == UTL_String::NOT_FOUND) return UTL_String();
    uint32_t start = at + sw.valueOffset;
    if (start >= line.getLength()) return UTL_String();
    const wchar_t end[2] = {sw.valueEnd, 0};
    uint32_t stop = line.find(UTL_String(end), start);
    uint32_t count = stop == UTL_String::NOT_FOUND ? UTL_String::NOT_FOUND : stop - start;
    return line.substring(start, count);
}

}  // namespace orvex
