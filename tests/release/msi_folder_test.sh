#!/usr/bin/env bash
# Where the Windows Installer package puts the programs, at both UI levels
# an administrator uses (/qn silent, /qr with a progress window), under
# Wine's msiexec:
#   1. a first install over a "RootPath" that the product's setup wrote goes
#      into that folder and leaves the value as it was;
#   2. "RootPath" changed after the install: the removal takes the installed
#      programs and leaves the files at the new "RootPath" alone;
#   3. an upgrade without INSTALLDIR stays in the folder of the older
#      version; one with a new INSTALLDIR leaves no program in the old
#      folder, also after the newer version is removed.
# Runs in a prefix of its own (made anew when an earlier run left anything of
# the package in it) and needs an X display for /qr.
# Usage: msi_folder_test.sh <build dir> <source dir> <prefix> <cmake> <version>
set -uo pipefail
source "$2/tests/release/msi_test_lib.sh" "$@"
version=$5
: "${DISPLAY:?no X display is set (msiexec /qr shows a window)}"

older=$(older_version "$version")
install_tree "$work/tree"
make_msi "$work/tree" "$work/current.msi" "$version"
make_msi "$work/tree" "$work/older.msi" "$older"
current=$(winepath -w "$work/current.msi")
current_code=$(product_code "$work/current.msi")
older_code=$(product_code "$work/older.msi")

setup_dir='C:\Orvex Test\Product\'
elsewhere='C:\Elsewhere\'
old_dir='C:\Apps\Old version\'
new_dir='C:\Apps\New version\'
codes=("$current_code" "$older_code")
folders=("$setup_dir" "$elsewhere" 'C:\Apps')
prepare_prefix

for ui in /qn /qr; do
  echo "== msiexec $ui"
  # What the product's setup wrote before the client programs came.
  wine reg add "$product" /v RootPath /t REG_SZ /d "$setup_dir" /f /reg:32 >/dev/null 2>&1 ||
    fail "could not set RootPath"
  expect_msiexec 0 /i "$current" "$ui"
  expect_programs_in "$setup_dir" "$work/tree"
  expect_no_programs_in "$default_dir"
  expect_value "$product" RootPath "REG_SZ $setup_dir"
  expect_value "$uninstall\\$current_code" InstallLocation "REG_SZ $setup_dir"
  echo "installed into \"RootPath\" $setup_dir"

  # The administrator points "RootPath" at another folder, which holds files
  # of the same names that the package never installed.
  wine reg add "$product" /v RootPath /t REG_SZ /d "$elsewhere" /f /reg:32 >/dev/null 2>&1
  mkdir -p "$(unix "$elsewhere")"
  for f in Webstarter.exe orvex.exe OrvexRdCli.exe; do
    echo "not the package's $f" >"$(unix "$elsewhere")/$f"
  done
  expect_msiexec 0 /x "$current" "$ui"
  for f in Webstarter.exe orvex.exe OrvexRdCli.exe; do
    [ "$(cat "$(unix "$elsewhere")/$f" 2>/dev/null)" = "not the package's $f" ] ||
      fail "the removal touched $elsewhere$f"
  done
  expect_no_programs_in "$setup_dir"
  rm -rf "$(unix "$elsewhere")" "$(unix 'C:\Orvex Test')"
  expect_clean "the removal"
  echo "removed from $setup_dir; $elsewhere untouched"

  expect_msiexec 0 /i "$(winepath -w "$work/older.msi")" /qn "INSTALLDIR=$old_dir"
  expect_msiexec 0 /i "$current" "$ui"
  expect_programs_in "$old_dir" "$work/tree"
  expect_value "$product" RootPath "REG_SZ $old_dir"
  key_exists "$uninstall\\$older_code" && fail "the older version is still registered"
  echo "an upgrade without INSTALLDIR stays in $old_dir"
  expect_msiexec 0 /x "$current_code" /qn
  rm -rf "$(unix 'C:\Apps')"
  expect_clean "the removal"

  expect_msiexec 0 /i "$(winepath -w "$work/older.msi")" /qn "INSTALLDIR=$old_dir"
  expect_msiexec 0 /i "$current" "$ui" "INSTALLDIR=$new_dir"
  expect_programs_in "$new_dir" "$work/tree"
  expect_no_programs_in "$old_dir"
  expect_value "$product" RootPath "REG_SZ $new_dir"
  key_exists "$uninstall\\$older_code" && fail "the older version is still registered"
  expect_msiexec 0 /x "$current_code" "$ui"
  expect_no_programs_in "$old_dir"
  expect_no_programs_in "$new_dir"
  rm -rf "$(unix 'C:\Apps')"
  expect_clean "the removal"
  echo "an upgrade into $new_dir leaves no program in $old_dir"
done
echo "PASS"
