#!/usr/bin/env bash
# orvex as a browser on Linux starts it: standard input is a Linux pipe
# (which Wine cannot peek at) that stays open while the port lives. The
# first byte is waited for without limit; a message that stalls after it
# has begun is no message; the reply never waits for the end of the pipe. A
# start that is not a browser's waits for its first byte only within the
# gap limit.
#   browser_pipe_test.sh <bin folder>
set -uo pipefail
bin=$1
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
work=$(mktemp -d /tmp/orvex-browser-pipe.XXXXXX)
orvex_pid=
cleanup() {
  [ -n "$orvex_pid" ] && kill "$orvex_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $case_name: $*"; failures=$((failures + 1)); }

origin='chrome-extension://abcdefghijklmnop/'
reply_hex=$(printf '\x15\0\0\0"version=5.0.2.24620"' | od -An -v -tx1 | tr -d ' \n')
export ORVEX_STANDIN_LOG="Z:${work//\//\\}\\standins.log"

# Ends when orvex has ended or after $1 seconds; true when it ended.
wait_for_exit() {
  local deadline=$((SECONDS + $1))
  while kill -0 "$orvex_pid" 2>/dev/null; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
  return 0
}

# name, bytes to write (printf format), seconds before writing, seconds
# after writing before the pipe is closed ("open": only after orvex ended),
# expected command line handed to vsess, and orvex's arguments (the origin
# when none are given).
run_case() {
  case_name=$1
  local bytes=$2 write_after=$3 close_after=$4 expected=$5
  shift 5
  local -a args=("$@")
  ((${#args[@]} > 0)) || args=("$origin")
  rm -f "$work/out" "$work/standins.log"
  coproc ORVEX { exec wine "$bin/orvex.exe" "${args[@]}" >"$work/out" 2>/dev/null; }
  orvex_pid=$ORVEX_PID
  local to_orvex=${ORVEX[1]}
  sleep "$write_after"
  # shellcheck disable=SC2059
  [ -n "$bytes" ] && printf "$bytes" >&"$to_orvex"
  if [ "$close_after" != open ]; then
    if wait_for_exit "$close_after"; then
      fail "ended before the pipe was closed"
    elif [ -s "$work/out" ]; then
      fail "replied before the first byte"
    fi
    exec {to_orvex}>&-
  fi
  # orvex would wait forever on a pipe kept open: any bound tells that
  # apart, and a generous one holds on a loaded machine.
  if ! wait_for_exit 30; then
    fail "no exit within 30 s"
    kill "$orvex_pid" 2>/dev/null
  fi
  wait "$orvex_pid" 2>/dev/null
  orvex_pid=
  [ "$close_after" = open ] && exec {to_orvex}>&-
  local got
  got=$(od -An -v -tx1 "$work/out" | tr -d ' \n')
  [ "$got" = "$reply_hex" ] || fail "reply [$got], expected [$reply_hex]"
  got=$(grep '^vsess.startExW' "$work/standins.log" 2>/dev/null | cut -f2)
  [ "$got" = "$expected" ] || fail "command line [$got], expected [$expected]"
}

run_case "half a prefix, kept open" '\x40\x00' 0 open "$origin"
run_case "prefix 16 and 3 bytes, kept open" '\x10\x00\x00\x00{"a' 0 open "$origin"
# vsessres.dll beside orvex.exe names the marker "-session".
run_case "whole message at once, kept open" '\x10\x00\x00\x00{"-r -session yz' 0 open "-session yz"
run_case "message posted after 3 s, kept open" '\x10\x00\x00\x00{"-r -session ab' 3 open \
  "-session ab"
run_case "nothing written, closed after 3 s" '' 0 3 "$origin"
referrer='-session x -referrer chrome-extension://abc/page'
run_case "not a browser's start, nothing written, kept open" '' 0 open "$referrer" $referrer

if ((failures != 0)); then
  echo "$failures failed"
  exit 1
fi
echo "PASS"
