#!/usr/bin/env bash
# orvex -installhost with the restart event signalled restarts "the machine":
# under Wine that ends every windowed process of the prefix and then, as a
# restart (not a shutdown), runs the machine's RunOnce entries; a probe entry
# planted there shows it. The user's RunOnce entry that orvex leaves waits for
# the next logon, which Wine does not simulate: it is checked in the registry.
# Runs in a prefix of its own (made once) so that nothing else is ended.
#   restart_test.sh <bin folder> <prefix folder>
set -uo pipefail
bin=$1
export WINEPREFIX=$2
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
drive=$WINEPREFIX/drive_c
work=$(mktemp -d /tmp/orvex-restart.XXXXXX)
export ORVEX_STANDIN_LOG="Z:${work//\//\\}\\standins.log"
pids=()

fail() { echo "FAIL: $*"; [ -f "$work/standins.log" ] && cat "$work/standins.log"; exit 1; }
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wineserver -k 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

wait_for() {  # path, tenths of a second
  local i
  for ((i = 0; i < $2; i++)); do [ -e "$1" ] && return 0; sleep 0.1; done
  return 1
}

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || fail "wineboot -i"
fi
wineserver -w
rm -rf "$drive/restart-ran" "$drive/sentinel-ended" "$drive/sentinel-up" "$drive/events-ready"
machine_runonce='HKLM\Software\Microsoft\Windows\CurrentVersion\RunOnce'
user_runonce='HKCU\Software\Microsoft\Windows\CurrentVersion\RunOnce'
wine reg delete "$user_runonce" /v Velcast /f >/dev/null 2>&1
wine reg add "$machine_runonce" /v OrvexRestartProbe /d 'cmd.exe /c mkdir C:\restart-ran' /f \
  >/dev/null 2>&1 || fail "could not plant the RunOnce probe"
cp "$bin"/{orvex.exe,vsess.dll,vkeys.dll,host_events.exe,restart_sentinel.exe} "$work/"

wine "$work/restart_sentinel.exe" 'C:\sentinel-ended' 'C:\sentinel-up' </dev/null >/dev/null 2>&1 &
sentinel=$!
pids+=($sentinel)
wait_for "$drive/sentinel-up" 300 || fail "sentinel window did not come up"

wine "$work/host_events.exe" --ready 'C:\events-ready' --linger 5000 </dev/null >/dev/null 2>&1 &
events=$!
pids+=($events)
wait_for "$drive/events-ready" 300 || fail "events helper did not start"

start=$(date +%s)
timeout 60 wine "$work/orvex.exe" -installhost -runonce 'C:\logon.exe /first' -hostid r \
  </dev/null >/dev/null 2>&1
rc=$?
[ "$rc" -eq 0 ] || fail "orvex exit code $rc"
echo "orvex ended after $(( $(date +%s) - start )) s"

# The restart ends the windowed sentinel ...
for ((i = 0; i < 300; i++)); do kill -0 "$sentinel" 2>/dev/null || break; sleep 0.1; done
kill -0 "$sentinel" 2>/dev/null && fail "the windowed sentinel survived the restart"
echo "sentinel ended"
# ... and then, being a restart, runs the machine's RunOnce entries.
wait_for "$drive/restart-ran" 200 || fail "no restart: the machine's RunOnce entry did not run"
echo "restart ran the machine's RunOnce entries"
wine reg query "$user_runonce" /v Velcast 2>/dev/null | grep -qF 'C:\logon.exe /first' ||
  fail "the Velcast RunOnce value is missing"
wine reg delete "$user_runonce" /v Velcast /f >/dev/null 2>&1
echo "Velcast RunOnce value left for the next logon"
grep -q $'host_events\trestart signalled' "$work/standins.log" || fail "restart was not signalled"
echo "PASS"
