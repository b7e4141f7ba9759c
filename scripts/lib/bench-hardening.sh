# Hardening benchmark (sourced by scripts/bench with the build, the Wine
# prefix, a wineserver and DISPLAY ready). Builds the same sources with
# ORVEX_HARDENING=OFF in a second tree (ORVEX_UNHARDENED_BUILD, by default
# the build folder's name with -unhardened) and times each program's start
# in both, side by side: orvex's browser handshake, Webstarter's
# native-client start and OrvexRdCli's start to a visible Save As
# (target: each ratio at most 1.05).
bench_hardening() {
  local other=${ORVEX_UNHARDENED_BUILD:-$ORVEX_BUILD-unhardened}
  local runs=${ORVEX_BENCH_HARDENING_RUNS:-21}
  orvex_say "building without hardening in $other"
  cmake -S "$ORVEX_ROOT" -B "$other" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$ORVEX_ROOT/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DORVEX_HARDENING=OFF >/dev/null
  cmake --build "$other" -j "$(nproc)" --target Webstarter orvex OrvexRdCli vsess_standin \
    vkeys_standin vsessres_standin >/dev/null
  (cd "$ORVEX_BUILD/bin" && wine bench_hardening.exe "Z:${other//\//\\}\\bin" "$runs" 2>/dev/null |
    tr -d '\r')
  echo "(target: each ratio at most 1.05)"
}
bench_hardening
