#!/usr/bin/env bash
# The install tree and the ZIP package hold exactly the three programs
# (stripped) and the deployment guide with the pictures it shows; the
# Windows Installer package holds the same programs, with their versions,
# and fits its own validation table; the README's size table is that of these
# programs; and packing again gives the same bytes.
# Usage: install_tree_test.sh <build dir> <source dir> <cmake> <cpack> <nm> <version> <hardened>
# (<hardened> 0: a build with ORVEX_HARDENING=OFF, whose sizes the README
# does not list)
set -euo pipefail
build=$1
source=$2
cmake=$3
cpack=$4
nm=$5
version=$6
hardened=${7:-1}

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
native_host_manifest=$build/native-host/orvex-native-host.json
{
  printf '%s\n' Webstarter.exe orvex.exe OrvexRdCli.exe docs/deploying.md
  [ ! -f "$native_host_manifest" ] || echo orvex-native-host.json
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

# Both packages are named by the build (a native-host build's carry the
# host's name).
package_name=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["package"])' \
  "$build/msi/settings.json")
package=${package_name%.msi}.zip
"$cpack" -G ZIP --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
  fail "cpack: $(cat "$work/cpack.log")"
[ -f "$work/package/$package" ] || fail "no $package: $(ls "$work/package")"
unzip -Z1 "$work/package/$package" | grep -v '/$' | LC_ALL=C sort >"$work/packaged"
diff -u "$expected" "$work/packaged" || fail "the package is not the expected file list"
mkdir "$work/unpacked"
unzip -q "$work/package/$package" -d "$work/unpacked"
diff -r "$work/tree" "$work/unpacked" || fail "the package's files differ from the install tree"

# The README's sizes are those of the stripped programs.
source "$source/scripts/lib/program-sizes.sh"
orvex_size_table "$work/tree" >"$work/sizes"
orvex_readme_size_table "$source/README.md" >"$work/readme-sizes"
if [ "$hardened" = 0 ]; then
  echo "built with ORVEX_HARDENING=OFF: README.md's sizes not compared"
elif ! diff -u "$work/readme-sizes" "$work/sizes"; then
  echo "README.md's size table is not that of the programs built now. scripts/package" \
    "--update-readme writes this one:" >&2
  cat "$work/sizes" >&2
  fail "README.md's program sizes"
fi

# The Windows Installer package holds the programs of the tree, byte for byte.
msi=$work/package/$package_name
python3 "$source/cmake/msi/make_msi.py" --settings "$build/msi/settings.json" \
  --tree "$work/tree" --output-dir "$work/package" >"$work/msi.log" 2>&1 ||
  fail "make_msi.py: $(cat "$work/msi.log")"
mkdir "$work/extracted"
msiextract -C "$work/extracted" "$msi" >"$work/extracted.list" || fail "msiextract $msi"
msi_files=(Webstarter.exe orvex.exe OrvexRdCli.exe)
[ ! -f "$native_host_manifest" ] || msi_files+=(orvex-native-host.json)
[ "$(find "$work/extracted" -type f | wc -l)" -eq "${#msi_files[@]}" ] ||
  fail "the MSI holds other files: $(cat "$work/extracted.list")"
for f in "${msi_files[@]}"; do
  found=$(find "$work/extracted" -type f -name "$f")
  [ -n "$found" ] && cmp "$work/tree/$f" "$found" || fail "the MSI's $f is not the tree's"
done

# Each program is a versioned file of the package, with its version
# resource's version and language; versioned files have no hash.
files=$(msiinfo export "$msi" File | tail -n +4 | tr -d '\r' | awk -F '\t' '{ print $3, $5, $6 }')
for f in Webstarter.exe orvex.exe OrvexRdCli.exe; do
  grep -qx "$f $version 1033" <<<"$files" ||
    fail "the File table does not give $f version $version, language 1033: $files"
done
hashed=$(msiinfo export "$msi" MsiFileHash | tail -n +4 | tr -d '\r' | cut -f1)
for f in Webstarter.exe orvex.exe OrvexRdCli.exe; do
  ! grep -qx "$f" <<<"$hashed" || fail "the versioned $f has a file hash"
done

# The package describes its tables for validation tools, and its rows fit.
python3 "$source/tests/release/msi_validate.py" "$msi" >"$work/validate.log" ||
  fail "the MSI does not validate: $(cat "$work/validate.log")"

# The guide names this release's product code, which removal by code needs.
code=$(msiinfo export "$msi" Property | tr -d '\r' | sed -n 's/^ProductCode\t//p')
grep -qF "msiexec /x $code /qn" "$source/docs/deploying.md" ||
  fail "docs/deploying.md does not show the removal by this release's product code $code"

# Packing again later, from a tree installed again, gives the same bytes:
# nothing of the clock gets into either package.
# Both packages keep file times in 2-second units.
sleep 2.1
"$cmake" --install "$build" --prefix "$work/tree2" --strip >/dev/null || fail "cmake --install again"
"$cpack" -G ZIP --config "$build/CPackConfig.cmake" -B "$work/package2" >/dev/null 2>&1 ||
  fail "cpack again"
python3 "$source/cmake/msi/make_msi.py" --settings "$build/msi/settings.json" \
  --tree "$work/tree2" --output-dir "$work/package2" >/dev/null || fail "make_msi.py again"
cmp "$work/package/$package" "$work/package2/$package" || fail "a second ZIP differs"
cmp "$msi" "$work/package2/$(basename "$msi")" || fail "a second MSI differs"
echo "install tree, $package and $(basename "$msi"): $(wc -l <"$expected") files, stripped," \
  "the same bytes when packed again"
