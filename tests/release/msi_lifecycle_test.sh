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
# Usage: msi_lifecycle_test.sh <build dir> <source dir> <prefix> <cmake> <version> <bin dir>
set -uo pipefail
source "$2/tests/release/msi_test_lib.sh" "$@"
version=$5
bin=$6

# The packages: this version from the install tree, and an older one with a
# native-messaging host from a copy of it.
older=$(older_version "$version")
host_name=com.orvex.lifecycle_test
install_tree "$work/tree"
cp -r "$work/tree" "$work/older-tree"
add_native_host "$work/older-tree" "$host_name"
make_msi "$work/tree" "$work/current.msi" "$version"
make_msi "$work/older-tree" "$work/older.msi" "$older"
current_code=$(product_code "$work/current.msi")
older_code=$(product_code "$work/older.msi")
echo "packages $version ($current_code) and $older ($older_code)"

chosen_dir='C:\Apps\Orvex Client\'
host_file='C:\OrvexHosts\this host.xml'
codes=("$current_code" "$older_code")
folders=("$chosen_dir")
hosts=("$host_name")

prepare_prefix
# What orvex makes while it runs, from an earlier run.
wine reg delete 'HKCU\SOFTWARE\Orvex' /f >/dev/null 2>&1
rm -rf "$(unix 'C:\OrvexHosts')" "$(unix 'C:\Apps')"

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
expect_programs_in "$default_dir" "$work/tree"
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
expect_programs_in "$default_dir" "$work/tree"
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
expect_programs_in "$chosen_dir" "$work/tree" orvex-native-host.json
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
expect_programs_in "$chosen_dir" "$work/tree"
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
