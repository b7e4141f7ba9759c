// The release's version and maker, for all three programs: their version
// resources (cmake/resources/program.rc.in), the package name (read by
// cmake/OrvexRelease.cmake) and the version text of orvex's browser reply.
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

#define ORVEX_COMPANY_NAME "Orvex LLC"
#define ORVEX_PRODUCT_NAME "Orvex Server"
#define ORVEX_COPYRIGHT "Copyright (C) Orvex LLC. All rights reserved."
