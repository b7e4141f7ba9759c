# Demo part (sourced by scripts/demo): a downloaded document taken over by
# OrvexRdCli. Two downloads arrive with the action word "orvexdefault": the
# first is saved through Save As and the "Open Document?" prompt, where the
# driver chooses "Always open" and Yes; the second is then saved and opened
# without a question. The receiver's log and the saved files are printed.
# Expects WINEPREFIX, DISPLAY and a running wineserver (scripts/demo).

demo_document() {
  local bin=$ORVEX_BUILD/bin
  local root_unix=$WINEPREFIX/drive_c/orvex-document-demo
  local root='C:\orvex-document-demo'
  local key='HKLM\Software\Orvex LLC\Orvex\OrvexRdCli'
  local ext=ordemo
  local progid=OrvexDemo.Document
  local appdefaults='HKCU\Software\Wine\AppDefaults\OrvexRdCli.exe'

  demo_document_cleanup() {
    wine reg delete "$key" /f /reg:32 >/dev/null 2>&1 || true
    wine reg delete "HKCR\\.$ext" /f >/dev/null 2>&1 || true
    wine reg delete "HKCR\\$progid" /f >/dev/null 2>&1 || true
    wine reg delete "$appdefaults" /f >/dev/null 2>&1 || true
    rm -rf "$root_unix"
  }
  demo_document_cleanup

  mkdir -p "$root_unix/downloads" "$root_unix/Saved documents"
  cp "$bin/OrvexRdCli.exe" "$bin/open_recorder.exe" "$root_unix/"
  # The document type opens with a small recording program, which writes
  # how it was started beside the document.
  wine reg add "HKCR\\.$ext" /ve /d "$progid" /f >/dev/null 2>&1
  wine reg add "HKCR\\$progid\\shell\\open\\command" /ve \
    /d "\"$root\\open_recorder.exe\" \"%1\"" /f >/dev/null 2>&1
  # No window manager runs on the demo display; Wine then waits 2 s for each
  # closed dialog unless the program's windows are unmanaged.
  wine reg add "$appdefaults\\X11 Driver" /v Managed /d N /f >/dev/null 2>&1
  # Progress entries in the log (level 2); the stored action starts as "ask".
  wine reg add "$key" /v LogType /t REG_DWORD /d 2 /f /reg:32 >/dev/null 2>&1
  wine reg add "$key" /v DocumentAction /t REG_DWORD /d 1 /f /reg:32 >/dev/null 2>&1

  printf 'Quarterly figures\r\n' >"$root_unix/downloads/Quarterly report.$ext.orvexdefault.tmp"
  printf 'Minutes of the meeting\r\n' >"$root_unix/downloads/Minutes.$ext.OrvexDefault.tmp"

  echo "1. A download arrives: downloads\\Quarterly report.$ext.orvexdefault.tmp"
  echo "   (stored DocumentAction 1: ask after saving)"
  wine "$bin/receiver_driver.exe" "$root\\OrvexRdCli.exe" \
    "$root\\downloads\\Quarterly report.$ext.orvexdefault.tmp" \
    "$root\\Saved documents\\Quarterly report.$ext" yes open 2>/dev/null | tr -d '\r'
  sleep 0.5
  echo "   DocumentAction is now: $(wine reg query "$key" /v DocumentAction /reg:32 2>/dev/null |
    tr -d '\r' | awk '/DocumentAction/ {print $3}')"

  echo
  echo "2. A second download arrives: downloads\\Minutes.$ext.OrvexDefault.tmp"
  wine "$bin/receiver_driver.exe" "$root\\OrvexRdCli.exe" \
    "$root\\downloads\\Minutes.$ext.OrvexDefault.tmp" \
    "$root\\Saved documents\\Minutes.$ext" yes 2>/dev/null | tr -d '\r'
  sleep 1

  echo
  echo "The receiver's log ($root\\OrvexRdCli.log):"
  sed 's/\r$//; s/^/   | /' "$root_unix/OrvexRdCli.log"
  echo
  echo "Where the documents ended up ($root\\Saved documents):"
  local f
  for f in "$root_unix/Saved documents"/*; do
    case "$f" in
      *.opened) printf '   opened by the shell with: %s\n' "$(cat "$f")" ;;
      *) printf '   %s (%s bytes)\n' "$(basename "$f")" "$(wc -c <"$f")" ;;
    esac
  done
  echo "Left in the download folder: $(ls "$root_unix/downloads" | wc -l) file(s)"

  demo_document_cleanup
}

demo_document
