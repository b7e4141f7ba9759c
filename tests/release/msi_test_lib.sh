# What the release tests that run the packages under Wine share. Source it
# with the test's arguments, which begin
#   <build dir> <source dir> <prefix> <cmake>
# (the build and source trees, the test's own Wine prefix, CMake); it sets
# build, source, WINEPREFIX and cmake from them. package_traces reads the
# arrays
#   codes           product codes whose registration counts as a trace
#   folders         folders (Windows form) that count as a trace
#   hosts           native-messaging host names whose browser keys count
# It sets work (a temporary folder, removed at the end, with the wineserver
# of the prefix).
build=$1
source=$2
export WINEPREFIX=$3
cmake=$4
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(date +%s)}
work=$(mktemp -d /tmp/orvex-release.XXXXXX)
codes=()
folders=()
hosts=()

fail() {
  echo "FAIL: $*"
  exit 1
}
cleanup() {
  wineserver -k 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

unix() { winepath -u "$1" 2>/dev/null; }

product=HKLM\\SOFTWARE\\Orvex\\Orvex\ Server
appserver=$product\\AppServer
receiver=HKLM\\Software\\Orvex\ LLC\\Orvex\\OrvexRdCli
kept=HKLM\\Software\\Orvex\ LLC\\Orvex\ Server\ client\ programs
uninstall=HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall
browsers=(Google\\Chrome Microsoft\\Edge Chromium)
default_dir='C:\Program Files (x86)\Orvex\Orvex Server\'
default_host_file='C:\ProgramData\Orvex\Orvex Server\host.xml'

# "<type> <data>" of a value in the 32-bit view; nothing when it is missing.
# An empty name means the key's default value.
reg_value() {
  local name=${2:-(Default)} out
  if [ -z "${2:-}" ]; then
    out=$(wine reg query "$1" /ve /reg:32 2>/dev/null)
  else
    out=$(wine reg query "$1" /v "$2" /reg:32 2>/dev/null)
  fi || return 0
  printf '%s\n' "$out" | tr -d '\r' | sed -n "s/^    $name    \(REG_[A-Z_]*\)    /\1 /p"
}
expect_value() {  # key, name, expected "<type> <data>" (empty: missing)
  local got
  got=$(reg_value "$1" "$2")
  [ "$got" = "$3" ] || fail "$1 \"${2:-(Default)}\": expected [$3], got [$got]"
}
key_exists() { wine reg query "$1" "${2:-/reg:32}" >/dev/null 2>&1; }

# What of the packages is in the prefix, one line each; nothing when clean.
package_traces() {
  local key b h dir
  for key in "${codes[@]/#/$uninstall\\}" "HKLM\\SOFTWARE\\Orvex" "HKLM\\Software\\Orvex LLC"; do
    key_exists "$key" && echo "key $key"
  done
  for h in "${hosts[@]}"; do
    for b in "${browsers[@]}"; do
      key_exists "HKLM\\SOFTWARE\\$b\\NativeMessagingHosts\\$h" && echo "key $b's host $h"
    done
  done
  for dir in 'C:\Program Files (x86)\Orvex' 'C:\ProgramData\Orvex' "${folders[@]}"; do
    [ -e "$(unix "$dir")" ] && echo "folder $dir"
  done
  return 0
}

# The prefix, made once, and anew when an earlier run left anything of the
# packages in it.
prepare_prefix() {
  if [ -f "$WINEPREFIX/system.reg" ] && [ -n "$(package_traces)" ]; then
    echo "an earlier run left $(package_traces | tr '\n' ';'): a new prefix"
    wineserver -k 2>/dev/null
    rm -rf "$WINEPREFIX"
  fi
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1 || fail "wineboot -i"
  fi
  wineserver -w
  [ -z "$(package_traces)" ] || fail "the new prefix is not clean: $(package_traces)"
}
expect_clean() {  # what was done
  [ -z "$(package_traces)" ] || fail "left after $1: $(package_traces)"
}

# msiexec's exit code as Wine hands it to Linux: the low 8 bits.
msiexec() {  # arguments of msiexec; prints nothing, returns its exit code
  wine msiexec "$@" </dev/null >/dev/null 2>&1
}
expect_msiexec() {  # expected Windows exit code, arguments of msiexec
  local expected=$1 rc
  shift
  msiexec "$@"
  rc=$?
  [ "$rc" -eq $((expected % 256)) ] || fail "msiexec $*: exit code $rc, expected $expected"
}

# The install tree of the build, in a folder of the work folder.
install_tree() {  # folder
  "$cmake" --install "$build" --prefix "$1" --strip >/dev/null || fail "cmake --install"
  rm -f "$1/orvex-native-host.json"
}
add_native_host() {  # tree, host name
  "$cmake" -DNAME="$2" -DORIGINS="chrome-extension://abcdefghijklmnopabcdefghijklmnop/" \
    -DOUTPUT="$1/orvex-native-host.json" -P "$source/cmake/OrvexNativeHost.cmake" ||
    fail "the host manifest"
}
make_msi() {  # tree, package, version
  python3 "$source/cmake/msi/make_msi.py" --settings "$build/msi/settings.json" --tree "$1" \
    --output "$2" --version "$3" >"$work/make_msi.log" 2>&1 ||
    fail "make_msi.py: $(cat "$work/make_msi.log")"
}
product_code() { msiinfo export "$1" Property | tr -d '\r' | sed -n 's/^ProductCode\t//p'; }
# A version lower than the build's.
older_version() {
  local major minor patch
  IFS=. read -r major minor patch _ <<<"$1"
  if [ "$patch" -gt 0 ]; then echo "$major.$minor.$((patch - 1)).0"
  elif [ "$minor" -gt 0 ]; then echo "$major.$((minor - 1)).0.0"
  else echo "$((major - 1)).0.0.0"
  fi
}

expect_programs_in() {  # folder (Windows form), tree, extra file names
  local dir listed expected f
  dir=$(unix "$1")
  [ -d "$dir" ] || fail "no folder $1"
  listed=$(cd "$dir" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
  expected=$(printf '%s\n' OrvexRdCli.exe Webstarter.exe orvex.exe "${@:3}" | LC_ALL=C sort)
  [ "$listed" = "$expected" ] || fail "$1 holds [$listed], expected [$expected]"
  for f in Webstarter.exe orvex.exe OrvexRdCli.exe; do
    cmp -s "$2/$f" "$dir/$f" || fail "the installed $f is not the install tree's"
  done
}
expect_no_programs_in() {  # folder (Windows form)
  local dir left
  dir=$(unix "$1")
  [ -d "$dir" ] || return 0
  left=$(cd "$dir" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
  [ -z "$left" ] || fail "$1 still holds $left"
}
