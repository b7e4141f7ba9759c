#!/usr/bin/env bash
# What each program loads at start, as Wine's loader tells it
# (WINEDEBUG=+loaddll): no cryptographic provider, nor bcrypt.dll or
# crypt32.dll that come with one. orvex answers a browser handshake with the
# stand-in DLLs beside it, Webstarter starts in native-client mode, the
# receiver (a copy in a folder of its own, for its log) starts without a
# document, and a test program of the build writes its stack guard.
# Usage: start_modules_test.sh <bin dir>
set -euo pipefail
bin=$1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
winpath() { printf 'Z:%s' "${1//\//\\}"; }
failed=0

# check <what> <module that must be among them> <command...>, standard input
# from $input.
check() {
  local what=$1 own=$2
  shift 2
  WINEDEBUG=-all,+loaddll "$@" <"$input" >/dev/null 2>"$work/loaddll.txt" || true
  local modules
  modules=$(grep -o 'Loaded L"[^"]*"' "$work/loaddll.txt" | sed 's/^Loaded L"//; s/"$//; s/.*\\//' |
    tr 'A-Z' 'a-z' | LC_ALL=C sort -u | tr '\n' ' ')
  if ! grep -qw -- "$own" <<<"$modules"; then
    echo "FAIL: $what: the loader's log does not show $own: $modules"
    failed=1
  elif grep -Eqw 'bcrypt\.dll|crypt32\.dll|cryptsp\.dll|ncrypt\.dll|rsaenh\.dll' <<<"$modules"; then
    echo "FAIL: $what loads a cryptographic provider: $modules"
    failed=1
  else
    echo "ok: $what: $modules"
  fi
}

body='{"-r -session \"bench.example\" -user alice":true}'
{ printf "$(printf '\\x%02x' ${#body})\\x00\\x00\\x00"; printf '%s' "$body"; } >"$work/message.bin"
input=$work/message.bin
(cd "$bin" && check "orvex, browser handshake" vsessres.dll \
  wine orvex.exe chrome-extension://abcdefghijklmnop/ --parent-window=0)

input=/dev/null
(cd "$bin" && check "Webstarter, native-client start" webstarter.exe \
  wine Webstarter.exe -h apphost1 -u user -a calc)
cp "$bin/OrvexRdCli.exe" "$work/RdCliStart.exe"
check "OrvexRdCli, start without a document" rdclistart.exe wine "$work/RdCliStart.exe"
check "a test program (overrun_probe)" overrun_probe.exe \
  wine "$bin/overrun_probe.exe" guard "$(winpath "$work/guard.txt")"
exit $failed
