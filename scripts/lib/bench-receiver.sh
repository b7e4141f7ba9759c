# Receiver benchmark (sourced by scripts/bench with the build, the Wine
# prefix, a wineserver and DISPLAY ready). Prints the ratio of OrvexRdCli's
# median time from start to a visible Save As dialog to that of the least
# program showing the same dialog (target: at most 1.10).
bench_receiver() {
  local bin=$ORVEX_BUILD/bin
  local runs=${ORVEX_BENCH_RUNS:-41}
  (cd "$bin" && wine bench_receiver.exe "$runs" 2>/dev/null | tr -d '\r')
  echo "(target: the first ratio at most 1.10)"
}
bench_receiver
