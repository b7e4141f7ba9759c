#include "switches.h"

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
