# Demo of a portal session (sourced by scripts/demo with the build, the Wine
# prefix, a wineserver and DISPLAY ready): Webstarter -dc installs the portal
# client stand-in through the AIR installer stand-in, starts it, serves its
# messages, and starts the native client stand-in on its launch message.

demo_portal() {
  local bin=$ORVEX_BUILD/bin
  local work=$ORVEX_BUILD/demo-portal
  local key='HKLM\SOFTWARE\Orvex\Orvex Server'
  rm -rf "$work"
  mkdir -p "$work/root/Programs/AIR_Win_installer_files"
  cp "$bin/standin_air_installer.exe" "$work/root/Programs/AIR_Win_installer_files/Adobe AIR Installer.exe"
  echo "portal client package" > "$work/root/Programs/AIR_Win_installer_files/Orvex Server-client.air"

  local root_w client_w portal_w
  root_w="$(winepath -w "$work/root")\\"
  client_w=$(winepath -w "$bin/standin_native_client.exe")
  portal_w="$(winepath -w "$work")\\installed\\Portal Client.exe"

  # What the product's setup would have written; the portal client is not
  # installed yet.
  wine reg add "$key" /v RootPath /d "$root_w" /f /reg:32 >/dev/null 2>&1
  wine reg add "$key" /v PortalClient /d "$portal_w" /f /reg:32 >/dev/null 2>&1
  wine reg add "$key" /v Client /d "$client_w" /f /reg:32 >/dev/null 2>&1

  cat > "$work/script.txt" <<'SCRIPT'
<connect>portal.example.com:443</connect>
<launch>https://portal.example.com/apps?app=calc&host=apphost1&HostPort=5900</launch>
hello with a zero byte: a\0b
SCRIPT

  export ORVEX_AIR_INSTALLER_RECORD ORVEX_AIR_INSTALL_SOURCE ORVEX_PORTAL_SCRIPT ORVEX_PORTAL_RECORD ORVEX_NATIVE_CLIENT_RECORD
  ORVEX_AIR_INSTALLER_RECORD=$(winepath -w "$work/installer.txt")
  ORVEX_AIR_INSTALL_SOURCE=$(winepath -w "$bin/standin_portal_client.exe")
  ORVEX_PORTAL_SCRIPT=$(winepath -w "$work/script.txt")
  ORVEX_PORTAL_RECORD=$(winepath -w "$work/portal.txt")
  ORVEX_NATIVE_CLIENT_RECORD=$(winepath -w "$work/native.txt")

  echo "Registry (HKLM\\SOFTWARE\\Orvex\\Orvex Server, 32-bit view):"
  echo "  RootPath     = $root_w"
  echo "  PortalClient = $portal_w   (not installed yet)"
  echo "  Client       = $client_w"
  echo
  local args=(-dc -portal portal.example.com -portalport 443 -u demo-user -kb en-US)
  echo "Running: Webstarter.exe ${args[*]}"
  echo "Webstarter's debug messages:"
  local rc
  # PIPESTATUS must be read right after the pipeline: an "|| true" would
  # leave only the status of true in it.
  set +e
  wine "$bin/webstarter_debug_runner.exe" "$(winepath -w "$bin/Webstarter.exe")" "${args[@]}" 2>/dev/null | tr -d '\r' | sed 's/^/  /'
  rc=${PIPESTATUS[0]}
  set -e
  echo "Webstarter's exit code: $rc"

  # The native client is not waited for; give it a moment to write.
  local i
  for i in $(seq 1 50); do [ -s "$work/native.txt" ] && break; sleep 0.1; done

  echo
  echo "The AIR installer was started as:"
  grep -a '^CMD ' "$work/installer.txt" 2>/dev/null | sed 's/^CMD /  /' || echo "  (not started)"
  echo "and installed the portal client: $( [ -f "$work/installed/Portal Client.exe" ] && echo yes || echo no)"
  echo
  echo "The portal client was started as:"
  grep -a '^CMD ' "$work/portal.txt" 2>/dev/null | sed 's/^CMD /  /' || echo "  (not started)"
  echo "Its messages and Webstarter's echoes:"
  grep -a -E '^(SENT|ECHO|MATCH|MISMATCH|CLOSED|EXIT)' "$work/portal.txt" 2>/dev/null | sed 's/^/  /'
  echo
  echo "The native client was started as:"
  if [ -s "$work/native.txt" ]; then
    grep -a '^CMD ' "$work/native.txt" | sed 's/^CMD /  /'
    echo "with the arguments (CommandLineToArgvW):"
    grep -a '^ARG ' "$work/native.txt" | tail -n +2 | sed 's/^ARG /  [/; s/$/]/'
  else
    echo "  (not started)"
  fi

  for v in RootPath PortalClient Client; do
    wine reg delete "$key" /v "$v" /f /reg:32 >/dev/null 2>&1 || true
  done
  unset ORVEX_AIR_INSTALLER_RECORD ORVEX_AIR_INSTALL_SOURCE ORVEX_PORTAL_SCRIPT ORVEX_PORTAL_RECORD ORVEX_NATIVE_CLIENT_RECORD
}

demo_portal
