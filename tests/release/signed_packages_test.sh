#!/usr/bin/env bash
# The packages that scripts/package makes with a certificate: with a
# throwaway certificate made here, the programs of the install tree, the ZIP
# and the MSI carry Authenticode signatures that osslsigncode verifies, the
# three hold the same signed programs, the password appears in no output and
# in nothing started after it was taken, a wrong password stops the packing,
# and the signed MSI installs and is removed under Wine's msiexec (in a
# prefix of its own, made anew when an earlier run left anything in it).
# Usage: signed_packages_test.sh <build dir> <source dir> <prefix> <cmake>
set -uo pipefail
source "$2/tests/release/msi_test_lib.sh" "$@"
source "$source/scripts/lib/package.sh"
programs=(Webstarter.exe orvex.exe OrvexRdCli.exe)

password='throwaway pass; $(not a command) "quoted"'
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 \
  -subj "/CN=Orvex test signing/O=Orvex LLC" -addext "extendedKeyUsage=codeSigning" \
  -addext "keyUsage=digitalSignature" >/dev/null 2>&1 || fail "openssl req"
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/signing.p12" \
  -passout fd:3 3<<<"$password" || fail "openssl pkcs12"
verify() {  # file
  osslsigncode verify -CAfile "$work/cert.pem" -in "$1" >"$work/verify.log" 2>&1 ||
    fail "$1 does not verify: $(cat "$work/verify.log")"
}

echo "== a wrong password"
export ORVEX_SIGN_PKCS12=$work/signing.p12
export ORVEX_SIGN_PASSWORD="not $password"
orvex_sign_begin || fail "orvex_sign_begin"
if orvex_make_packages "$build" "$work/wrong-tree" "$work/wrong" >"$work/wrong.log" 2>&1; then
  fail "packing went on with a wrong password"
fi
grep -qF "$password" "$work/wrong.log" && fail "the output shows the password"
echo "refused"

echo "== signed packages"
export ORVEX_SIGN_PASSWORD=$password
orvex_sign_begin || fail "orvex_sign_begin"
env | grep -qF "$password" && fail "the password is still in the environment"
orvex_make_packages "$build" "$work/tree" "$work/packages" >"$work/package.log" 2>&1 ||
  fail "orvex_make_packages: $(cat "$work/package.log")"
grep -qF "$password" "$work/package.log" && fail "the output shows the password"
for f in "${programs[@]}"; do verify "$work/tree/$f"; done
verify "$ORVEX_MSI"
mkdir "$work/unzipped" "$work/extracted"
unzip -q "$ORVEX_ZIP" -d "$work/unzipped" || fail "unzip"
diff -r "$work/tree" "$work/unzipped" >/dev/null || fail "the ZIP's files differ from the signed tree"
msiextract -C "$work/extracted" "$ORVEX_MSI" >/dev/null || fail "msiextract"
for f in "${programs[@]}"; do
  cmp -s "$work/tree/$f" "$(find "$work/extracted" -type f -name "$f")" ||
    fail "the MSI's $f is not the signed one"
done
echo "the tree's programs, the ZIP's and the MSI's are the same signed files; the MSI is signed"

echo "== a password file"
printf '%s\n' "$password" >"$work/password"
cp "$build/bin/orvex.exe" "$work/orvex-file.exe"
ORVEX_SIGN_PASSWORD_FILE=$work/password orvex_sign "$work/orvex-file.exe" >"$work/file.log" 2>&1 ||
  fail "signing with a password file: $(cat "$work/file.log")"
verify "$work/orvex-file.exe"
echo "signed"

echo "== the signed MSI under msiexec"
code=$(product_code "$ORVEX_MSI")
codes=("$code")
prepare_prefix
expect_msiexec 0 /i "$(winepath -w "$ORVEX_MSI")" /qn
expect_programs_in "$default_dir" "$work/tree"
expect_msiexec 0 /x "$code" /qn
expect_clean "the removal"
echo "installed the signed programs and removed them"
echo "PASS"
