#!/usr/bin/env bash
# Runs a command (a test program through Wine) with a drive letter of the
# Wine prefix of its own: a fresh empty folder, linked as "<letter>:" in the
# prefix's dosdevices and named to the program in ORVEX_TEST_DRIVE ("d:");
# link and folder go again afterwards. A letter is taken with one atomic
# link (ln -T fails on an existing name), so runs at the same time never
# share one. Only d: to l:, which nothing else takes (the receiver's small
# drives use m: to y:).
set -u
devices=${WINEPREFIX:-$HOME/.wine}/dosdevices
root=$(mktemp -d /tmp/orvex-test-drive.XXXXXX)
link=
cleanup() {
  if [ -n "$link" ]; then rm -f "$link"; fi
  rm -rf "$root"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

for letter in d e f g h i j k l; do
  candidate=$devices/$letter:
  # A link of a run that was killed leads nowhere: free again.
  target=$(readlink "$candidate" 2>/dev/null || true)
  if [ -n "$target" ] && [ ! -e "$candidate" ] && [[ $target == /tmp/orvex-test-drive.* ]]; then
    rm -f "$candidate"
  fi
  if ln -sT "$root" "$candidate" 2>/dev/null; then
    link=$candidate
    break
  fi
done
if [ -z "$link" ]; then
  echo "with_test_drive: no free drive letter in $devices" >&2
  exit 1
fi
ORVEX_TEST_DRIVE=$letter: "$@"
