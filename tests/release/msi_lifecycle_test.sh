#!/usr/bin/env bash
# The Windows Installer package as an administrator deploys it, under Wine's
# msiexec, silently:
#   1. installed with its properties over a value an administrator set:
#      every value read back (32-bit view), the files byte for byte, and the
#      installed orvex -connecthost writing its host file where HOSTCONFIG
#      says; an older package refuses to install over it; removed, it leaves
#      nothing of the package, only what orvex made while it ran;
#   2. an older package (with a native-messaging host) into a folder of the
#      administrator's choosing, then upgraded by this one given no
#      properties: one product, in the same folder, every value kept, the
#      host's manifest and keys gone; removed, it leaves nothing.
# Runs in a prefix of its own, made anew when an earlier run left anything of
# the package in it.
# Usage: msi_lifecycle_test.sh <build dir> <source dir> <bin dir> <prefix> <cmake> <version>
set -uo pipefail
build=$1
source=$2
bin=$3
export WINEPREFIX=$4
cmake=$5
version=$6
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(date +%s)}
drive=$WINEPREFIX/drive_c
work=$(mktemp -d /tmp/orvex-msi.XXXXXX)

fail() {
  echo "FAIL: $*"
  exit 1
}
cleanup() {
  wineserver -k 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The packages: this version from the install tree, and an older one with a
# native-messaging host from a copy of it.
IFS=. read -r major minor patch _ <<<"$version"
if [ "$patch" -gt 0 ]; then older=$major.$minor.$((patch - 1)).0
elif [ "$minor" -gt 0 ]; then older=$major.$((minor - 1)).0.0
else older=$((major - 1)).0.0.0
fi
host_name=com.orvex.lifecycle_test
origin=chrome-extension://abcdefghijklmnopabcdefghijklmnop/
"$cmake" --install "$build" --prefix "$work/tree" --strip >/dev/null || fail "cmake --install"
rm -f "$work/tree/orvex-native-host.json"
cp -r "$work/tree" "$work/older-tree"
"$cmake" -DNAME="$host_name" -DORIGINS="$origin" -DOUTPUT="$work/older-tree/orvex-native-host.json" \
  -P "$source/cmake/OrvexNativeHost.cmake" || fail "the host manifest"
make_msi() {  # tree, package, version
  python3 "$source/cmake/msi/make_msi.py" --settings "$build/msi/settings.json" --tree "$1" \
    --output "$2" --version "$3" >"$work/make_msi.log" 2>&1 || fail "make_msi.py: $(cat "$work/make_msi.log")"
}
make_msi "$work/tree" "$work/current.msi" "$version"
make_msi "$work/older-tree" "$work/older.msi" "$older"
product_code() { msiinfo export "$1" Property | tr -d '\r' | sed -n 's/^ProductCode\t//p'; }
current_code=$(product_code "$work/current.msi")
older_code=$(product_code "$work/older.msi")
echo "packages $version ($current_code) and $older ($older_code)"

product=HKLM\\SOFTWARE\\Orvex\\Orvex\ Server
appserver=$product\\AppServer
receiver=HKLM\\Software\\Orvex\ LLC\\Orvex\\OrvexRdCli
uninstall=HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall
browsers=(Google\\Chrome Microsoft\\Edge Chromium)
default_dir='C:\Program Files (x86)\Orvex\Orvex Server\'
chosen_dir='C:\Apps\Orvex Client\'
host_file='C:\OrvexHosts\this host.xml'
unix() { winepath -u "$1" 2>/dev/null; }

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
key_exists() { wine reg query "$1" /reg:32 >/dev/null 2>&1; }

# What of the package is in the prefix, one line each; nothing when clean.
package_traces() {
  local key b
  for key in "$uninstall\\$current_code" "$uninstall\\$older_code" "HKLM\\SOFTWARE\\Orvex" \
    "HKLM\\Software\\Orvex LLC"; do
    key_exists "$key" && echo "key $key"
  done
  for b in "${browsers[@]}"; do
    key_exists "HKLM\\SOFTWARE\\$b\\NativeMessagingHosts\\$host_name" && echo "key $b's host"
  done
  for dir in "$(unix 'C:\Program Files (x86)\Orvex')" "$(unix "$chosen_dir")" \
    "$(unix 'C:\ProgramData\Orvex')"; do
    [ -e "$dir" ] && echo "folder $dir"
  done
  return 0
}

msiexec() {  # arguments of msiexec; prints nothing, returns its exit code
  wine msiexec "$@" </dev/null >/dev/null 2>&1
}
expect_programs_in() {  # folder (Windows form), extra file names
  local dir listed expected
  dir=$(unix "$1")
  listed=$(cd "$dir" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
  expected=$(printf '%s\n' OrvexRdCli.exe Webstarter.exe orvex.exe "${@:2}" | LC_ALL=C sort)
  [ "$listed" = "$expected" ] || fail "$1 holds [$listed], expected [$expected]"
  for f in Webstarter.exe orvex.exe OrvexRdCli.exe; do
    cmp -s "$work/tree/$f" "$dir/$f" || fail "the installed $f is not the install tree's"
  done
}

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
# What orvex makes while it runs, from an earlier run.
wine reg delete 'HKCU\SOFTWARE\Orvex' /f >/dev/null 2>&1
rm -rf "$(unix 'C:\OrvexHosts')" "$(unix 'C:\Apps')"
[ -z "$(package_traces)" ] || fail "the new prefix is not clean: $(package_traces)"

echo "== 1. a silent install with properties"
mkdir -p "$(unix 'C:\OrvexHosts')"
wine reg add "$receiver" /v DocumentAction /t REG_DWORD /d 0 /f /reg:32 >/dev/null 2>&1 ||
  fail "could not set DocumentAction"
portal_client='C:\Program Files (x86)\Orvex\Orvex Server\Programs\Portal Client\pc.exe'
native_client='C:\Program Files (x86)\Orvex\Orvex Server\Programs\NativeClient\nc.exe'
msiexec /i "$(winepath -w "$work/current.msi")" /qn "PORTALCLIENT=$portal_client" \
  "CLIENT=$native_client" "HOSTCONFIG=$host_file"
rc=$?
[ "$rc" -eq 0 ] || fail "msiexec /i exit code $rc"
expect_value "$product" RootPath "REG_SZ $default_dir"
expect_value "$product" PortalClient "REG_SZ $portal_client"
expect_value "$product" Client "REG_SZ $native_client"
expect_value "$appserver" HostConfig "REG_SZ $host_file"
expect_value "$receiver" LogType "REG_DWORD 0x1"
expect_value "$receiver" DocumentAction "REG_DWORD 0x0"
for b in "${browsers[@]}"; do
  key_exists "HKLM\\SOFTWARE\\$b\\NativeMessagingHosts\\$host_name" && fail "a host key without a host"
done
expect_programs_in "$default_dir"
[ -d "$(unix 'C:\ProgramData\Orvex\Orvex Server')" ] || fail "the default host file folder is missing"
echo "values, programs and the host file folder are in place"

# orvex needs the session engine and the key library beside it, which the
# product's setup installs; the stand-ins take their place for this run.
installed=$(unix "$default_dir")
cp "$bin/vsess.dll" "$bin/vkeys.dll" "$installed/"
timeout 60 wine "${default_dir}orvex.exe" -connecthost -hostid msi-host -uuid msi-uuid \
  </dev/null >/dev/null 2>&1
rc=$?
rm -f "$installed/vsess.dll" "$installed/vkeys.dll"
[ "$rc" -eq 0 ] || fail "orvex -connecthost exit code $rc"
grep -q '<hostid>msi-host</hostid>' "$(unix "$host_file")" 2>/dev/null ||
  fail "no host file at $host_file"
echo "the installed orvex -connecthost wrote $host_file"

msiexec /i "$(winepath -w "$work/older.msi")" /qn
rc=$?
[ "$rc" -eq $((1603 % 256)) ] || fail "the older package over the newer: exit code $rc, expected 1603"
key_exists "$uninstall\\$older_code" && fail "the older package was registered"
key_exists "$uninstall\\$current_code" || fail "the newer package is gone"
expect_programs_in "$default_dir"
echo "the older package refuses to install over it (1603)"

msiexec /x "$(winepath -w "$work/current.msi")" /qn
rc=$?
[ "$rc" -eq 0 ] || fail "msiexec /x exit code $rc"
[ -z "$(package_traces)" ] || fail "left after removal: $(package_traces)"
[ -f "$(unix "$host_file")" ] || fail "the removal took the host file orvex wrote"
key_exists 'HKCU\SOFTWARE\Orvex\Orvex Server\Client' || fail "the removal took the user's client key"
echo "removed: nothing of the package left; the host file and the user's client key stay"
wine reg delete 'HKCU\SOFTWARE\Orvex' /f >/dev/null 2>&1
rm -rf "$(unix 'C:\OrvexHosts')"

echo "== 2. an upgrade from $older"
mkdir -p "$(unix 'C:\Apps')"
msiexec /i "$(winepath -w "$work/older.msi")" /qn "INSTALLDIR=$chosen_dir" "PORTALCLIENT=$portal_client"
rc=$?
[ "$rc" -eq 0 ] || fail "msiexec /i of the older package: exit code $rc"
expect_programs_in "$chosen_dir" orvex-native-host.json
grep -q '"path": "orvex.exe"' "$(unix "${chosen_dir}orvex-native-host.json")" ||
  fail "the manifest's path is not relative"
for b in "${browsers[@]}"; do
  expect_value "HKLM\\SOFTWARE\\$b\\NativeMessagingHosts\\$host_name" "" \
    "REG_SZ ${chosen_dir}orvex-native-host.json"
done
expect_value "$product" RootPath "REG_SZ $chosen_dir"
expect_value "$product" Client ""
expect_value "$appserver" HostConfig 'REG_SZ C:\ProgramData\Orvex\Orvex Server\host.xml'
expect_value "$receiver" LogType "REG_DWORD 0x1"
expect_value "$receiver" DocumentAction "REG_DWORD 0x1"
echo "the older package: programs, host manifest and the three browsers' keys in $chosen_dir"
# A user's answer in the receiver's prompt.
wine reg add "$receiver" /v DocumentAction /t REG_DWORD /d 2 /f /reg:32 >/dev/null 2>&1

msiexec /i "$(winepath -w "$work/current.msi")" /qn
rc=$?
[ "$rc" -eq 0 ] || fail "the upgrade: exit code $rc"
key_exists "$uninstall\\$older_code" && fail "the older package is still registered"
key_exists "$uninstall\\$current_code" || fail "the newer package is not registered"
expect_programs_in "$chosen_dir"
for b in "${browsers[@]}"; do
  key_exists "HKLM\\SOFTWARE\\$b\\NativeMessagingHosts\\$host_name" && fail "$b's host key stayed"
done
expect_value "$product" RootPath "REG_SZ $chosen_dir"
expect_value "$product" PortalClient "REG_SZ $portal_client"
expect_value "$product" Client ""
expect_value "$appserver" HostConfig 'REG_SZ C:\ProgramData\Orvex\Orvex Server\host.xml'
expect_value "$receiver" LogType "REG_DWORD 0x1"
expect_value "$receiver" DocumentAction "REG_DWORD 0x2"
echo "upgraded: one product in the same folder, every value kept, the host's manifest and keys gone"

msiexec /x "$current_code" /qn
rc=$?
[ "$rc" -eq 0 ] || fail "msiexec /x after the upgrade: exit code $rc"
[ -z "$(package_traces)" ] || fail "left after removal: $(package_traces)"
rm -rf "$(unix 'C:\Apps')"
echo "removed: nothing of the package left"
echo "PASS"
