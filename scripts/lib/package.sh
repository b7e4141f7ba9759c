# Makes the release packages from a build: the install tree, the ZIP of that
# tree and the Windows Installer package of its programs, signed with
# Authenticode when a certificate is given. Source it; it defines functions
# only. Used by scripts/package and by the release test of signed packages.
#
# Signing, all optional (without ORVEX_SIGN_PKCS12 nothing is signed and the
# packages are the same bytes as ever):
#   ORVEX_SIGN_PKCS12         the certificate with its private key (.p12/.pfx)
#   ORVEX_SIGN_PASSWORD       its password, or
#   ORVEX_SIGN_PASSWORD_FILE  a file whose first line is the password
#   ORVEX_SIGN_TIMESTAMP_URL  an RFC 3161 time-stamp server: the signatures
#                             then stay valid after the certificate expires
# The password reaches osslsigncode through a pipe (-readpass), never on a
# command line, which every user of the computer can read; orvex_sign_begin
# takes it out of the environment, so that nothing started later inherits it.

ORVEX_PACKAGE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
ORVEX_SIGNED_PROGRAMS=(Webstarter.exe orvex.exe OrvexRdCli.exe)

orvex_signing() { [ -n "${ORVEX_SIGN_PKCS12:-}" ]; }

# Checks the signing settings and keeps the password in a variable of this
# shell only.
orvex_sign_begin() {
  orvex_sign_password=
  orvex_sign_have_password=
  if [ -n "${ORVEX_SIGN_PASSWORD+set}" ]; then
    orvex_sign_password=$ORVEX_SIGN_PASSWORD
    orvex_sign_have_password=1
    unset ORVEX_SIGN_PASSWORD
  fi
  orvex_signing || return 0
  if [ ! -r "$ORVEX_SIGN_PKCS12" ]; then
    echo "ORVEX_SIGN_PKCS12: cannot read $ORVEX_SIGN_PKCS12" >&2
    return 1
  fi
  if [ -n "${ORVEX_SIGN_PASSWORD_FILE:-}" ] && [ ! -r "$ORVEX_SIGN_PASSWORD_FILE" ]; then
    echo "ORVEX_SIGN_PASSWORD_FILE: cannot read $ORVEX_SIGN_PASSWORD_FILE" >&2
    return 1
  fi
  if ! command -v osslsigncode >/dev/null; then
    echo "osslsigncode is missing (Debian package osslsigncode)" >&2
    return 1
  fi
}

# Signs each file in place (a signed copy, then a rename over the file).
orvex_sign() {
  local file log
  log=$(mktemp)
  for file in "$@"; do
    local command=(osslsigncode sign -pkcs12 "$ORVEX_SIGN_PKCS12" -h sha256
      -n "Orvex Server client programs")
    [ -z "${ORVEX_SIGN_TIMESTAMP_URL:-}" ] || command+=(-ts "$ORVEX_SIGN_TIMESTAMP_URL")
    rm -f "$file.signed"
    if [ -n "${ORVEX_SIGN_PASSWORD_FILE:-}" ]; then
      "${command[@]}" -readpass "$ORVEX_SIGN_PASSWORD_FILE" -in "$file" -out "$file.signed" \
        >"$log" 2>&1 </dev/null
    elif [ -n "$orvex_sign_have_password" ]; then
      "${command[@]}" -readpass /dev/fd/3 -in "$file" -out "$file.signed" \
        >"$log" 2>&1 </dev/null 3< <(printf '%s\n' "$orvex_sign_password")
    else
      "${command[@]}" -in "$file" -out "$file.signed" >"$log" 2>&1 </dev/null
    fi || {
      echo "signing $file failed:" >&2
      cat "$log" >&2
      rm -f "$log" "$file.signed"
      return 1
    }
    mv -f "$file.signed" "$file"
  done
  rm -f "$log"
}

# orvex_make_packages <build dir> <install tree> <packages folder>
# Installs the tree anew (stripped), signs its programs when a certificate is
# given, packs the tree into the ZIP, makes the MSI of the same programs and
# signs it. Sets ORVEX_ZIP and ORVEX_MSI. SOURCE_DATE_EPOCH must be set.
orvex_make_packages() {
  local build=$1 tree=$2 packages=$3 program
  rm -rf "$tree" "$packages"
  cmake --install "$build" --prefix "$tree" --strip >/dev/null || return 1
  if orvex_signing; then
    local signed=()
    for program in "${ORVEX_SIGNED_PROGRAMS[@]}"; do signed+=("$tree/$program"); done
    orvex_sign "${signed[@]}" || return 1
  fi
  # The ZIP holds the tree as it is (cpack's own installation of the build
  # gives the same bytes, unsigned).
  (cd "$build" && cpack -G ZIP --config CPackConfig.cmake -B "$packages" \
    -D "CPACK_INSTALLED_DIRECTORIES=$tree;." -D CPACK_INSTALL_CMAKE_PROJECTS= >/dev/null) || return 1
  ORVEX_ZIP=$(ls "$packages"/*.zip) || return 1
  ORVEX_MSI=$(python3 "$ORVEX_PACKAGE_ROOT/cmake/msi/make_msi.py" \
    --settings "$build/msi/settings.json" --tree "$tree" --output-dir "$packages") || return 1
  if orvex_signing; then
    orvex_sign "$ORVEX_MSI" || return 1
  fi
}
