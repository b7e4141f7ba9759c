# Shared set-up for scripts/test, scripts/demo and scripts/bench: Debian
# packages, the cross build, a private Wine prefix with a persistent
# wineserver, and an Xvfb display. Source it; it defines functions only.

ORVEX_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
ORVEX_BUILD=${ORVEX_BUILD:-$ORVEX_ROOT/build}

orvex_say() { printf '== %s\n' "$*" >&2; }

# Debian packages that building and testing need. wine32 comes from the i386
# architecture; the list is checked with dpkg so that a ready machine costs
# nothing.
ORVEX_PACKAGES=(cmake ninja-build googletest mingw-w64 g++-mingw-w64-i686-posix
  wine wine32:i386 wine64 xvfb xauth x11-apps imagemagick libxml2-utils python3)

orvex_install_packages() {
  local missing=() p
  for p in "${ORVEX_PACKAGES[@]}"; do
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
    -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$ORVEX_BUILD" -j "$(nproc)"
}

# Pids of what this shell started; orvex_stop ends exactly these.
ORVEX_PIDS=()

orvex_wine_env() {
  export WINEPREFIX=${WINEPREFIX:-$ORVEX_BUILD/wineprefix}
  export WINEDEBUG=${WINEDEBUG:--all}
  export WINEDLLOVERRIDES="mscoree,mshtml="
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
  wineserver -f -p </dev/null >/dev/null 2>&1 &
  ORVEX_PIDS+=($!)
  ORVEX_WINESERVER_PID=$!
  # The prefix's own background processes (services, the desktop window)
  # start with the first program and inherit its standard streams; start them
  # here with none, or every captured test output would stay open.
  wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
}

orvex_start_display() {
  local n=90
  while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
  ORVEX_PIDS+=($!)
  export DISPLAY=":$n"
  local i
  for i in $(seq 1 50); do
    [ -e "/tmp/.X11-unix/X$n" ] && return 0
    sleep 0.1
  done
  echo "Xvfb did not start on :$n" >&2
  return 1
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
