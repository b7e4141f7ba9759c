#!/usr/bin/env bash
# The host file orvex writes, with values that need escaping, read back by an
# XML parser: well-formed, and each value comes back as it went in (a
# character XML cannot carry as U+FFFD).
#   host_file_xmllint.sh <bin folder>
set -uo pipefail
bin=$1
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
work=$(mktemp -d /tmp/orvex-xmllint.XXXXXX)
reg_key='HKLM\SOFTWARE\Orvex\Orvex Server\AppServer'
cleanup() {
  wine reg delete "$reg_key" /v HostConfig /f /reg:32 >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$work/host.xml" ] && cat "$work/host.xml"; exit 1; }

winpath="Z:${work//\//\\}\\host.xml"
wine reg add "$reg_key" /v HostConfig /t REG_SZ /d "$winpath" /f /reg:32 >/dev/null 2>&1 ||
  fail "could not set HostConfig"

public_key='k&<>"'"'"'x'
# A control character, a carriage return and DEL on the command line.
hostid=$'a&b<c>\'x\x01y\rz\x7f'
ORVEX_VKEYS_PUBLIC=$public_key timeout 30 wine "$bin/orvex.exe" -connecthost -hostid "$hostid" \
  -uuid 'u>1' </dev/null >/dev/null 2>&1 || fail "orvex failed"
[ -f "$work/host.xml" ] || fail "no host file"

xmllint --noout "$work/host.xml" || fail "not well-formed"
check() {  # xpath, expected
  local got
  got=$(xmllint --xpath "$1" "$work/host.xml") || fail "xpath $1"
  [ "$got" = "$2" ] || fail "$1: got [$got], expected [$2]"
}
check 'string(/config/host/key)' "$public_key"
check 'string(/config/cloudservers/cloudserver/hostid)' $'a&b<c>\'x\xef\xbf\xbdy\rz\x7f'
check 'string(/config/cloudservers/cloudserver/uuid)' 'u>1'
check 'string(/config/@version)' '1.0'
check 'count(/config/host/*)' '5'
check 'count(/config/cloudservers/cloudserver/*)' '5'
grep -q '&amp;&lt;&gt;&quot;&apos;' "$work/host.xml" || fail "key not escaped with entities"
echo "PASS"
