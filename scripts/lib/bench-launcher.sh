# Launcher benchmark (sourced by scripts/bench with the build, the Wine
# prefix, a wineserver and DISPLAY ready). Prints the ratio of Webstarter's
# median to the minimal program's median for (a) a native-client start, whole
# process, against a minimal start that takes the foreground as Webstarter
# must (and a bare one), and (b) 10,000 round trips of 100 bytes through the
# listener, against a minimal echo that writes the same debug messages (and
# one that writes none).
bench_launcher() {
  local bin=$ORVEX_BUILD/bin
  local runs=${ORVEX_BENCH_RUNS:-41}
  local echo_runs=${ORVEX_BENCH_ECHO_RUNS:-9}
  (cd "$bin" && wine bench_launcher.exe native "$runs" 2>/dev/null | tr -d '\r')
  (cd "$bin" && wine bench_launcher.exe echo "$echo_runs" 10000 2>/dev/null | tr -d '\r')
  echo "(target: the first ratio of (a) and of (b) at most 1.10)"
}
bench_launcher
