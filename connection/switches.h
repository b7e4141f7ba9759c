// The orvex command-line grammar: switches are found by a case-sensitive
// substring search over the whole working command line (first occurrence,
// no word boundaries), and a switch's value starts a fixed number of
// characters after the switch's first character.
#pragma once

#include "UTL_String.h"

namespace orvex {

struct SwitchWithValue {
    const wchar_t* name;
    uint32_t valueOffset;  // characters from the switch's first character
    wchar_t valueEnd;      // the value ends before this character or at the end
};

extern const wchar_t kBrowserOrigin[];  // "chrome-extension"
extern const wchar_t kInstallHostSwitch[];
extern const wchar_t kConnectHostSwitch[];
extern const SwitchWithValue kInstallPathSwitch;
extern const SwitchWithValue kRunOnceSwitch;  // skips a separator and a quote
extern const SwitchWithValue kHostIdSwitch;
extern const SwitchWithValue kUuidSwitch;

bool HasSwitch(const UTL_String& line, const wchar_t* name);

// True when the first argument of the line (after blanks; quoted or not) is
// an extension origin, chrome-extension://<id>/, as a browser starts its
// native-messaging hosts. Text that merely contains kBrowserOrigin, such as
// a page address among a connection's values, is no browser's start.
bool IsBrowserStart(const UTL_String& line);

// The switch's value; empty when the value would start at or beyond the end
// of the line. present, when given, tells whether the switch occurs at all.
UTL_String SwitchValue(const UTL_String& line, const SwitchWithValue& sw, bool* present = nullptr);

}  // namespace orvex
