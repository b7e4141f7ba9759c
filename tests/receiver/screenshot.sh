#!/usr/bin/env bash
# Shows the "Open Document?" prompt under Wine on the test display, takes a
# picture of it (and of the whole screen) as PNG and checks that the files
# are there.
# Usage: screenshot.sh <bin dir> <output png>
set -euo pipefail
bin=$1
out=$2
: "${DISPLAY:?the test display is not set}"
mkdir -p "$(dirname "$out")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -f "$out" "${out%.png}-screen.png"

wine "$bin/prompt_show.exe" "$(winepath -w "$work/ready")" "$(winepath -w "$work/done")" \
  </dev/null >/dev/null 2>&1 &
pid=$!
for _ in $(seq 1 500); do
  [ -e "$work/ready" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.02
done
if [ ! -e "$work/ready" ]; then
  echo "the prompt did not appear" >&2
  kill "$pid" 2>/dev/null || true
  exit 1
fi
geometry=$(tr -d '\r\n' <"$work/ready")
screen=${out%.png}-screen.png
# Other tests share the display: a window of theirs that closes while xwd
# reads the screen makes it fail with BadDrawable, so it gets a few tries.
for try in 1 2 3 4 5; do
  xwd -root -silent -display "$DISPLAY" >"$work/screen.xwd" 2>"$work/xwd.err" && break
  [ "$try" -eq 5 ] && { cat "$work/xwd.err" >&2; exit 1; }
  sleep 0.2
done
touch "$work/done"
convert "xwd:$work/screen.xwd" "$screen"
convert "xwd:$work/screen.xwd" -crop "$geometry" +repage "$out"
wait "$pid"
test -s "$out"
test -s "$screen"
echo "screenshot of the prompt ($geometry): $out; whole screen: $screen"
