#!/usr/bin/env bash
# The install tree and the ZIP package hold exactly the three programs
# (stripped) and the deployment guide with the pictures it shows.
# Usage: install_tree_test.sh <build dir> <source dir> <cmake> <cpack> <nm> <version>
set -euo pipefail
build=$1
source=$2
cmake=$3
cpack=$4
nm=$5
version=$6

# strip writes the time into each program's PE header unless this is set;
# the install tree and the package are then the same bytes.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(date +%s)}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

expected=$work/expected
{
  printf '%s\n' Webstarter.exe orvex.exe OrvexRdCli.exe docs/deploying.md
  { grep -o '](images/[^)]*\.png)' "$source/docs/deploying.md" || true; } | sed 's/^](/docs\//; s/)$//'
} | LC_ALL=C sort -u >"$expected"
for picture in $(grep '^docs/images/' "$expected"); do
  [ -s "$source/$picture" ] || fail "the guide shows $picture, which is not in the sources"
done

"$cmake" --install "$build" --prefix "$work/tree" --strip >"$work/install.log" ||
  fail "cmake --install: $(cat "$work/install.log")"
(cd "$work/tree" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) >"$work/installed"
diff -u "$expected" "$work/installed" || fail "the install tree is not the expected file list"

for exe in Webstarter.exe orvex.exe OrvexRdCli.exe; do
  "$nm" "$work/tree/$exe" 2>&1 | grep -q 'no symbols' || fail "$exe is not stripped"
  [ "$(stat -c %s "$work/tree/$exe")" -lt "$(stat -c %s "$build/bin/$exe")" ] ||
    fail "$exe is not smaller than the built one"
done
cmp "$source/docs/deploying.md" "$work/tree/docs/deploying.md" || fail "the guide differs"

package=orvex-client-$version-win32.zip
"$cpack" -G ZIP --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
  fail "cpack: $(cat "$work/cpack.log")"
[ -f "$work/package/$package" ] || fail "no $package: $(ls "$work/package")"
unzip -Z1 "$work/package/$package" | grep -v '/$' | LC_ALL=C sort >"$work/packaged"
diff -u "$expected" "$work/packaged" || fail "the package is not the expected file list"
mkdir "$work/unpacked"
unzip -q "$work/package/$package" -d "$work/unpacked"
diff -r "$work/tree" "$work/unpacked" || fail "the package's files differ from the install tree"
echo "install tree and $package: $(wc -l <"$expected") files, stripped"
