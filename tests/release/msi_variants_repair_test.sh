#!/usr/bin/env bash
# Under Wine's msiexec:
#   1. the stock package and a native-messaging host build of the same
#      version are two products; installing one over the other, as the
#      deployment guide says, replaces it: the host's manifest and keys come
#      and go, the values stay;
#   2. a value given on the command line that starts with "#" is written as
#      text, and one found in the registry comes back as it was;
#   3. a repair (by product code, silently, and from the package with /qr)
#      brings back deleted programs and values, "PortalClient" and "Client"
#      given at install included; the package's own key keeps them.
# Runs in a prefix of its own (made anew when an earlier run left anything of
# the package in it) and needs an X display for /qr.
# Usage: msi_variants_repair_test.sh <build dir> <source dir> <prefix> <cmake> <version>
set -uo pipefail
source "$2/tests/release/msi_test_lib.sh" "$@"
version=$5
: "${DISPLAY:?no X display is set (msiexec /qr shows a window)}"

host_name=com.orvex.variants_test
install_tree "$work/tree"
cp -r "$work/tree" "$work/host-tree"
add_native_host "$work/host-tree" "$host_name"
make_msi "$work/tree" "$work/stock.msi" "$version"
make_msi "$work/host-tree" "$work/host.msi" "$version"
stock=$(winepath -w "$work/stock.msi")
host=$(winepath -w "$work/host.msi")
stock_code=$(product_code "$work/stock.msi")
host_code=$(product_code "$work/host.msi")
[ "$stock_code" != "$host_code" ] || fail "both builds have the product code $stock_code"
codes=("$stock_code" "$host_code")
hosts=("$host_name")
prepare_prefix

expect_host() {  # present | absent
  local b manifest="${default_dir}orvex-native-host.json"
  for b in "${browsers[@]}"; do
    if [ "$1" = present ]; then
      expect_value "HKLM\\SOFTWARE\\$b\\NativeMessagingHosts\\$host_name" "" "REG_SZ $manifest"
    else
      key_exists "HKLM\\SOFTWARE\\$b\\NativeMessagingHosts\\$host_name" && fail "$b's host key"
    fi
  done
  if [ "$1" = present ]; then
    cmp -s "$work/host-tree/orvex-native-host.json" "$(unix "$manifest")" || fail "no manifest"
  else
    [ ! -e "$(unix "$manifest")" ] || fail "the manifest stayed"
  fi
}
expect_product() {  # the one registered product code
  local code
  for code in "${codes[@]}"; do
    if [ "$code" = "$1" ]; then
      key_exists "$uninstall\\$code" || fail "$code is not registered"
    else
      key_exists "$uninstall\\$code" && fail "$code is still registered"
    fi
  done
}

echo "== 1. stock ($stock_code) and native host ($host_code) builds of $version"
portal_client='C:\Program Files (x86)\Orvex\Orvex Server\Programs\Portal Client\pc.exe'
expect_msiexec 0 /i "$stock" /qn "PORTALCLIENT=$portal_client"
expect_product "$stock_code"
expect_host absent
expect_msiexec 0 /i "$host" /qn
expect_product "$host_code"
expect_programs_in "$default_dir" "$work/tree" orvex-native-host.json
expect_host present
expect_value "$product" PortalClient "REG_SZ $portal_client"
expect_msiexec 0 /i "$stock" /qn
expect_product "$stock_code"
expect_programs_in "$default_dir" "$work/tree"
expect_host absent
expect_value "$product" PortalClient "REG_SZ $portal_client"
expect_msiexec 0 /x "$stock_code" /qn
expect_clean "the removal"
echo "each replaces the other; the host's manifest and keys come and go"

echo "== 2. values that start with \"#\""
wine reg add "$appserver" /v HostConfig /t REG_SZ /d '#hosts\host.xml' /f /reg:32 >/dev/null 2>&1
expect_msiexec 0 /i "$stock" /qn "PORTALCLIENT=$portal_client" "CLIENT=#42"
expect_value "$product" Client "REG_SZ #42"
expect_value "$appserver" HostConfig 'REG_SZ #hosts\host.xml'
echo "\"Client\" given as #42 is the text #42; \"HostConfig\" found as #hosts\\host.xml stays"

echo "== 3. repair"
installed=$(unix "$default_dir")
rm -f "$installed/orvex.exe"
for value in PortalClient Client RootPath; do
  wine reg delete "$product" /v "$value" /f /reg:32 >/dev/null 2>&1
done
wine reg delete "$receiver" /v LogType /f /reg:32 >/dev/null 2>&1
expect_msiexec 0 /i "$stock_code" /qn REINSTALL=ALL REINSTALLMODE=omus
expect_programs_in "$default_dir" "$work/tree"
expect_value "$product" RootPath "REG_SZ $default_dir"
expect_value "$product" PortalClient "REG_SZ $portal_client"
expect_value "$product" Client "REG_SZ #42"
expect_value "$receiver" LogType "REG_DWORD 0x1"
expect_value "$kept" PortalClient "REG_SZ $portal_client"
echo "by product code: orvex.exe, \"RootPath\", \"PortalClient\", \"Client\" and \"LogType\" are back"

rm -f "$installed/Webstarter.exe"
wine reg delete "$product" /v PortalClient /f /reg:32 >/dev/null 2>&1
expect_msiexec 0 /i "$stock" /qr REINSTALL=ALL REINSTALLMODE=omus
expect_programs_in "$default_dir" "$work/tree"
expect_value "$product" PortalClient "REG_SZ $portal_client"
expect_product "$stock_code"
echo "from the package with /qr: Webstarter.exe and \"PortalClient\" are back"

expect_msiexec 0 /x "$stock" /qn
expect_clean "the removal"
echo "PASS"
