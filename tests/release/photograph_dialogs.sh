#!/usr/bin/env bash
# Takes the pictures of the receiver's windows that dialog_photos.exe holds
# still, as PNG files without time stamps, so that the same build gives the
# same files. Needs DISPLAY (for pictures to keep, a display that no other
# program draws on) and the Wine environment.
# Usage: photograph_dialogs.sh <bin dir> <output folder>
set -euo pipefail
bin=$1
out=$2
: "${DISPLAY:?no X display is set}"
pictures=(save-as open-document-prompt open-document-prompt-no-choices file-missing)

mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A copy under a name of its own keeps the receiver's log out of the build
# tree and gives it a settings key of its own (the key follows the name).
receiver=$work/OrvexRdCliPictures.exe
cp "$bin/OrvexRdCli.exe" "$receiver"
wine "$bin/dialog_photos.exe" "$(winepath -w "$receiver")" "$(winepath -w "$work")" \
  </dev/null >"$work/photos.log" 2>&1 &
pid=$!
for picture in "${pictures[@]}"; do
  for _ in $(seq 1 1500); do
    [ -e "$work/$picture.ready" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.02
  done
  if [ ! -e "$work/$picture.ready" ]; then
    wait "$pid" || true
    echo "no window for $picture:" >&2
    cat "$work/photos.log" >&2
    exit 1
  fi
  geometry=$(tr -d '\r\n' <"$work/$picture.ready")
  # On a display shared with tests, a window that closes while xwd reads the
  # screen makes it fail with BadDrawable.
  for try in 1 2 3 4 5; do
    xwd -root -silent -display "$DISPLAY" >"$work/screen.xwd" 2>"$work/xwd.err" && break
    [ "$try" -eq 5 ] && { cat "$work/xwd.err" >&2; exit 1; }
    sleep 0.2
  done
  convert "xwd:$work/screen.xwd" -crop "$geometry" +repage -strip "$out/$picture.png"
  touch "$work/$picture.done"
done
if ! wait "$pid"; then
  cat "$work/photos.log" >&2
  exit 1
fi
for picture in "${pictures[@]}"; do
  printf '%s %s bytes\n' "$out/$picture.png" "$(stat -c %s "$out/$picture.png")"
done
