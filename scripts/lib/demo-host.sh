# Sourced by scripts/demo (Wine prefix, wineserver and DISPLAY ready):
# orvex registers this machine as a host with the stand-in installer and key
# library, then answers a browser extension's handshake and hands the
# message's command line to the session engine (the vsess stand-in).

demo_host_bin=$ORVEX_BUILD/bin
demo_host_work=$(mktemp -d /tmp/orvex-demo-host.XXXXXX)
demo_host_winpath() { printf 'Z:%s' "${1//\//\\}"; }
demo_host_appserver='HKLM\SOFTWARE\Orvex\Orvex Server\AppServer'
demo_host_runonce='HKCU\Software\Microsoft\Windows\CurrentVersion\RunOnce'

demo_host_cleanup() {
  wine reg delete "$demo_host_appserver" /v HostConfig /f /reg:32 >/dev/null 2>&1 || true
  wine reg delete "$demo_host_runonce" /v Velcast /f >/dev/null 2>&1 || true
  rm -rf "$demo_host_work"
  unset ORVEX_STANDIN_LOG ORVEX_VKEYS_STORE
}

demo_host_records() {
  local line
  [ -f "$demo_host_work/standins.log" ] || { echo "   (nothing recorded)"; return 0; }
  # Records keep tabs and backslashes escaped; show them plainly.
  while IFS= read -r line; do
    line=${line//$'\t'/  |  }
    printf '   %s\n' "${line//\\\\/\\}"
  done <"$demo_host_work/standins.log"
  : >"$demo_host_work/standins.log"
}

demo_host_run() {
  export ORVEX_STANDIN_LOG ORVEX_VKEYS_STORE
  ORVEX_STANDIN_LOG=$(demo_host_winpath "$demo_host_work/standins.log")
  ORVEX_VKEYS_STORE=$(demo_host_winpath "$demo_host_work/host-key.txt")
  local host_file installer rc
  host_file=$(demo_host_winpath "$demo_host_work/host.xml")
  installer=$(demo_host_winpath "$demo_host_bin/host_installer.exe")

  echo "== Host registration"
  echo "The product's setup keeps the host file's path in HostConfig:"
  wine reg add "$demo_host_appserver" /v HostConfig /t REG_SZ /d "$host_file" /f /reg:32 >/dev/null
  echo "   HostConfig = $host_file"
  echo "Running: orvex -installhost -installpath <stand-in installer> -runonce \"...\" -hostid HOST-42 -uuid ..."
  set +e
  wine "$demo_host_bin/orvex.exe" -installhost -installpath "$installer" \
    -runonce 'C:\Program Files\Orvex\firstlogon.exe /register' \
    -hostid HOST-42 -uuid 3f2504e0-4f89-11d3-9a0c-0305e82c3301 </dev/null >/dev/null 2>&1
  rc=$?
  set -e
  echo "orvex ended with exit code $rc (no restart event exists, so it did not wait)."
  echo "What the stand-ins saw, in order (installer command line, key generation, key read):"
  demo_host_records
  echo "RunOnce value \"Velcast\" left for the next logon:"
  wine reg query "$demo_host_runonce" /v Velcast 2>/dev/null | tr -d '\r' | grep Velcast |
    sed 's/^ */   /' || echo "   (missing)"
  echo "The host file ($demo_host_work/host.xml):"
  if [ -f "$demo_host_work/host.xml" ]; then
    sed 's/^/   | /' "$demo_host_work/host.xml"
  else
    echo "   (missing)"
  fi

  echo
  echo "== Browser handshake"
  # As a browser frames the call below: compact UTF-8 JSON after a 4-byte
  # little-endian length.
  local body='{"-r -session \"demo.orvex.example\" -user alice":true}'
  local length
  length=$(LC_ALL=C; echo "${#body}")
  echo "The extension calls:"
  echo "   chrome.runtime.sendNativeMessage(\"com.orvex.connection\","
  echo "       {'-r -session \"demo.orvex.example\" -user alice': true}, reply => ...)"
  echo "The browser starts: orvex chrome-extension://abcdefghijklmnop/ --parent-window=0"
  echo "and writes the message on its standard input (and keeps the pipe open):"
  echo "   length $length, body $body"
  set +e
  { printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((length & 255)) $((length >> 8 & 255)) 0 0)"
    printf '%s' "$body"; sleep 3; } | {
    local start end
    start=$(date +%s%N)
    wine "$demo_host_bin/orvex.exe" chrome-extension://abcdefghijklmnop/ --parent-window=0 \
      2>/dev/null >"$demo_host_work/reply.bin"
    echo $? >"$demo_host_work/rc"
    end=$(date +%s%N)
    echo $(((end - start) / 1000000)) >"$demo_host_work/ms"
  }
  set -e
  echo "orvex ended with exit code $(cat "$demo_host_work/rc") after $(cat "$demo_host_work/ms") ms;"
  echo "the browser's end of the pipe stayed open for 3000 ms (orvex reads the length, not to the end)."
  echo "Reply on standard output ($(stat -c %s "$demo_host_work/reply.bin") bytes):"
  od -An -tx1 "$demo_host_work/reply.bin" | sed 's/^ */   /'
  printf '   as text after the length: %s\n' "$(tail -c +5 "$demo_host_work/reply.bin")"
  echo "The session engine (vsess stand-in) was called with the command line the message"
  echo "gives: from the marker on (string 30017 of vsessres.dll, here \"-session\"), the"
  echo "backslashes before quotes dropped, cut before the last quote:"
  demo_host_records
}

demo_host_run
demo_host_cleanup
