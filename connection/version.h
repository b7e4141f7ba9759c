// orvex's version: the file version of orvex.exe and the version text of the
// browser reply come from these numbers (also read by orvex.rc).
#pragma once

#define ORVEX_VERSION_MAJOR 5
#define ORVEX_VERSION_MINOR 0
#define ORVEX_VERSION_PATCH 2
#define ORVEX_VERSION_BUILD 24620

#define ORVEX_STRINGIZE2(x) #x
#define ORVEX_STRINGIZE(x) ORVEX_STRINGIZE2(x)
#define ORVEX_VERSION_TEXT                                        \
    ORVEX_STRINGIZE(ORVEX_VERSION_MAJOR)                          \
    "." ORVEX_STRINGIZE(ORVEX_VERSION_MINOR) "." ORVEX_STRINGIZE( \
        ORVEX_VERSION_PATCH) "." ORVEX_STRINGIZE(ORVEX_VERSION_BUILD)
