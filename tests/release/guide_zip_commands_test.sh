#!/usr/bin/env bash
# The deployment guide's ZIP installation and removal, run as written: the
# code blocks marked "zip-install" (in the guide's order) and "zip-removal",
# each as one batch file, in the folder where the ZIP (of a build with a
# native-messaging host manifest) was unpacked, first from a 32-bit and then
# from a 64-bit cmd under Wine. After the installation the programs, the host
# manifest, the log and every value are in place in the 32-bit view and
# nothing is in the 64-bit one; after the removal nothing of the
# installation is left but the empty keys above its own that the guide names.
# Wine's icacls and powershell do nothing: their commands run unchecked.
# Runs in a prefix of its own, made anew when an earlier run left anything.
# Usage: guide_zip_commands_test.sh <build dir> <source dir> <prefix> <cmake> <cpack>
set -uo pipefail
source "$2/tests/release/msi_test_lib.sh" "$@"
cpack=$5
guide=$source/docs/deploying.md
host_name=com.orvex.connection
manifest="${default_dir}orvex-native-host.json"
hosts=("$host_name")

# The lines of the code blocks that follow a marker line, in CR LF.
blocks() {  # marker
  awk -v marker="<!-- $1 -->" '
    $0 == marker { armed = 1; next }
    armed && /^```/ { if (inside) { inside = 0; armed = 0 } else inside = 1; next }
    inside { printf "%s\r\n", $0 }
  ' "$guide"
}
blocks zip-install >"$work/install.cmd"
blocks zip-removal >"$work/remove.cmd"
grep -q 'copy /y orvex.exe' "$work/install.cmd" || fail "no ZIP installation in the guide"
grep -q 'reg delete' "$work/remove.cmd" || fail "no ZIP removal in the guide"

"$cpack" -G ZIP --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
  fail "cpack: $(cat "$work/cpack.log")"
mkdir "$work/unpacked"
unzip -q "$work"/package/*.zip -d "$work/unpacked" || fail "unzip"
rm -f "$work/unpacked/orvex-native-host.json"
add_native_host "$work/unpacked" "$host_name"

# Keys above the installation's own, which its removal leaves empty.
parent_keys=('HKLM\SOFTWARE\Orvex' 'HKLM\Software\Orvex LLC')
for b in "${browsers[@]}"; do parent_keys+=("HKLM\\SOFTWARE\\$b\\NativeMessagingHosts"); done
view64_keys=('HKLM\SOFTWARE\Orvex' 'HKLM\Software\Orvex LLC')
for b in "${browsers[@]}"; do view64_keys+=("HKLM\\SOFTWARE\\$b\\NativeMessagingHosts\\$host_name"); done
zip_traces() {
  package_traces
  local key
  for key in "${view64_keys[@]}"; do
    key_exists "$key" /reg:64 && echo "key $key (64-bit view)"
  done
  return 0
}
drop_parent_keys() {
  local key
  for key in "${parent_keys[@]}"; do wine reg delete "$key" /f /reg:32 >/dev/null 2>&1; done
}
if [ -f "$WINEPREFIX/system.reg" ] && [ -n "$(zip_traces)" ]; then
  drop_parent_keys
fi
prepare_prefix
[ -z "$(zip_traces)" ] || fail "the prefix is not clean: $(zip_traces)"

run_cmd() {  # wine loader, batch file, log
  (cd "$work/unpacked" && "$1" cmd /c "$(winepath -w "$2")" </dev/null >"$3" 2>&1)
}

for loader in wine /usr/lib/wine/wine64; do
  arch=$(cd "$work" && "$loader" cmd /c echo %PROCESSOR_ARCHITECTURE% </dev/null 2>/dev/null | tr -d '\r\n')
  if [ "$loader" = wine ]; then want=x86; else want=AMD64; fi
  [ "$arch" = "$want" ] || fail "$loader cmd runs as $arch, expected $want"
  echo "== a $arch cmd"

  run_cmd "$loader" "$work/install.cmd" "$work/install.log"
  show="see $work/install.log"
  expect_programs_in "$default_dir" "$work/unpacked" orvex-native-host.json OrvexRdCli.log ||
    fail "$show"
  cmp -s "$work/unpacked/orvex-native-host.json" "$(unix "$manifest")" || fail "the manifest differs"
  [ -d "$(unix 'C:\ProgramData\Orvex\Orvex Server')" ] || fail "no host file folder"
  expect_value "$product" RootPath "REG_SZ $default_dir"
  expect_value "$product" PortalClient \
    'REG_SZ C:\Program Files (x86)\Orvex\Orvex Server\Programs\Orvex Server-client\Orvex Server-client.exe'
  expect_value "$product" Client \
    'REG_SZ C:\Program Files (x86)\Orvex\Orvex Server\Programs\NativeClient\NativeClient.exe'
  expect_value "$appserver" HostConfig "REG_SZ $default_host_file"
  expect_value "$receiver" LogType "REG_DWORD 0x1"
  expect_value "$receiver" DocumentAction "REG_DWORD 0x1"
  for b in "${browsers[@]}"; do
    expect_value "HKLM\\SOFTWARE\\$b\\NativeMessagingHosts\\$host_name" "" "REG_SZ $manifest"
  done
  for key in "${view64_keys[@]}"; do
    key_exists "$key" /reg:64 && fail "the installation wrote $key in the 64-bit view"
  done
  echo "installed: programs, manifest, log, values and the three browsers' keys (32-bit view)"

  run_cmd "$loader" "$work/remove.cmd" "$work/remove.log"
  for key in "${parent_keys[@]}"; do
    if wine reg query "$key" /s /reg:32 2>/dev/null | tr -d '\r' | grep -q '^    '; then
      fail "the removal left values under $key: $(wine reg query "$key" /s /reg:32 | tr -d '\r')"
    fi
  done
  drop_parent_keys
  left=$(zip_traces)
  [ -z "$left" ] || fail "left after the removal: $left (see $work/remove.log: $(tr -d '\r' <"$work/remove.log"))"
  echo "removed: nothing left but empty keys above the installation's own"
done
echo "PASS"
