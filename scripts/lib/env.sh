# Shared set-up for scripts/test, scripts/demo, scripts/bench and
# scripts/fuzz: Debian packages, the cross build, the native fuzzing build, a
# private Wine prefix with a persistent wineserver, and an Xvfb display.
# Source it; it defines functions only.

ORVEX_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
ORVEX_BUILD=${ORVEX_BUILD:-$ORVEX_ROOT/build}
ORVEX_FUZZ_BUILD=${ORVEX_FUZZ_BUILD:-$ORVEX_BUILD/fuzz}

orvex_say() { printf '== %s\n' "$*" >&2; }

# Debian packages that building and testing need. wine32 comes from the i386
# architecture; the list is checked with dpkg so that a ready machine costs
# nothing. fonts-wine holds Wine's own Tahoma, the font Wine gives "MS Shell
# Dlg" (the dialogs' font) by name: without it the dialogs take whichever
# font happens to be installed (DejaVu Sans, or Liberation Sans once a
# browser has brought it), and so do the pictures of them.
ORVEX_PACKAGES=(cmake ninja-build googletest mingw-w64 g++-mingw-w64-i686-posix
  wine wine32:i386 wine64 fonts-wine xvfb xauth x11-apps imagemagick libxml2-utils python3
  unzip wixl msitools osslsigncode openssl)

# The native fuzzing build (scripts/test and scripts/fuzz): clang, and its
# runtimes of libFuzzer and the sanitizers (libclang_rt.fuzzer, .asan,
# .ubsan), which Debian 12 ships apart from the compiler; libxml2, which
# reads back what the XML writer wrote.
ORVEX_FUZZ_PACKAGES=(clang-14 libclang-rt-14-dev libxml2-dev)

# The packages of ORVEX_PACKAGES and those given as arguments.
orvex_install_packages() {
  local missing=() p
  for p in "${ORVEX_PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  orvex_say "installing: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages (${missing[*]}); run as root or install them" >&2
    return 1
  fi
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# Configures every time (a second or two): a subsystem or test folder that
# appeared since the last run is picked up.
orvex_build() {
  cmake -S "$ORVEX_ROOT" -B "$ORVEX_BUILD" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$ORVEX_ROOT/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DORVEX_FUZZ_BINARY_DIR="$ORVEX_FUZZ_BUILD" >/dev/null
  cmake --build "$ORVEX_BUILD" -j "$(nproc)"
}

# The fuzz targets, built natively with clang (tests/fuzz). Configured once;
# Ninja configures again when a CMake file of the build changes.
orvex_build_fuzz() {
  if [ ! -f "$ORVEX_FUZZ_BUILD/build.ninja" ]; then
    cmake -S "$ORVEX_ROOT/tests/fuzz" -B "$ORVEX_FUZZ_BUILD" -G Ninja \
      -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
  fi
  cmake --build "$ORVEX_FUZZ_BUILD" -j "$(nproc)"
}

# Pids of what this shell started; orvex_stop ends exactly these.
ORVEX_PIDS=()

orvex_wine_env() {
  export WINEPREFIX=${WINEPREFIX:-$ORVEX_BUILD/wineprefix}
  export WINEDEBUG=${WINEDEBUG:--all}
  export WINEDLLOVERRIDES="mscoree,mshtml="
}

# Wine's own fonts (fonts-wine) in the prefix's font folder, where Wine
# loads every font from. Wine 8 as Debian builds it does not load them from
# its data folder: a new prefix with fonts-wine installed still gives
# "MS Shell Dlg" DejaVu Sans, with the files in C:\windows\Fonts Tahoma.
orvex_wine_fonts() {
  local fonts=$WINEPREFIX/drive_c/windows/Fonts
  [ -d /usr/share/wine/fonts ] || return 0
  mkdir -p "$fonts"
  cp -u /usr/share/wine/fonts/*.ttf "$fonts/"
}

# A prefix of its own under the build tree, made once, and a persistent
# wineserver for this run so that each test process starts at once.
orvex_start_wine() {
  orvex_wine_env
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    orvex_say "creating Wine prefix $WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1 || true
  fi
  wineserver -w 2>/dev/null || true
  orvex_wine_fonts
  wineserver -f -p </dev/null >/dev/null 2>&1 &
  ORVEX_PIDS+=($!)
  ORVEX_WINESERVER_PID=$!
  # The prefix's own background processes (services, the desktop window)
  # start with the first program and inherit its standard streams; start them
  # here with none, or every captured test output would stay open.
  wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
}

# Xvfb picks a free display number itself (-displayfd), so that several runs
# on one machine never share a display or race for one.
orvex_start_display() {
  local fifo n
  fifo=$(mktemp -u /tmp/orvex-xvfb.XXXXXX)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 3>"$fifo" &
  ORVEX_PIDS+=($!)
  if ! read -r -t 10 n <"$fifo" || [ -z "$n" ]; then
    rm -f "$fifo"
    echo "Xvfb did not start" >&2
    return 1
  fi
  rm -f "$fifo"
  export DISPLAY=":$n"
}

orvex_stop() {
  if [ -n "${ORVEX_WINESERVER_PID:-}" ]; then
    WINEPREFIX=$WINEPREFIX wineserver -k 2>/dev/null || true
  fi
  local pid
  for pid in "${ORVEX_PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${ORVEX_PIDS[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  ORVEX_PIDS=()
  ORVEX_WINESERVER_PID=
}
