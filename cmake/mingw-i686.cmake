# Cross build for 32-bit Windows with mingw-w64 (posix thread model).
# Works on a Linux host (Debian's mingw-w64 packages) and on a Windows host
# whose mingw-w64 tools are on PATH under the same names.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(ORVEX_MINGW_PREFIX i686-w64-mingw32 CACHE STRING "mingw-w64 tool prefix")

find_program(CMAKE_C_COMPILER NAMES ${ORVEX_MINGW_PREFIX}-gcc-posix ${ORVEX_MINGW_PREFIX}-gcc gcc)
find_program(CMAKE_CXX_COMPILER NAMES ${ORVEX_MINGW_PREFIX}-g++-posix ${ORVEX_MINGW_PREFIX}-g++ g++)
find_program(CMAKE_RC_COMPILER NAMES ${ORVEX_MINGW_PREFIX}-windres windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ORVEX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
