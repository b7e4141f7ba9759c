# Sourced by scripts/bench (Wine prefix, wineserver and DISPLAY ready).
# Times orvex as whole processes against minimal programs that do the same
# visible work, interleaved run by run, and prints the ratios of the
# medians (target: at most 1.10 each):
#   1. browser handshake (framed message in, 25 bytes out) vs bench_reply
#   2. -connecthost writing the host file vs bench_hostfile writing the
#      same bytes
#   3. the longest command line Windows accepts (32,767 characters with its
#      terminator) vs a short one, both passed through to vsess
# Under Wine every library a program binds or loads costs its start a few
# milliseconds however small it is, and orvex's job needs vsess, vkeys and
# vsessres.dll (and for -connecthost the adapter and sockets libraries). So
# 1 and 2 are also timed against "bound" minimal programs that load the same
# libraries and do nothing else with them: that ratio is orvex's own cost.
# For 3, the same two command lines through bench_reply show Wine's share.

bench_conn_bin=$ORVEX_BUILD/bin
bench_conn_runs=${ORVEX_BENCH_RUNS:-41}
bench_conn_work=$(mktemp -d /tmp/orvex-bench-connection.XXXXXX)
bench_conn_winpath() { printf 'Z:%s' "${1//\//\\}"; }
bench_conn_appserver='HKLM\SOFTWARE\Orvex\Orvex Server\AppServer'
unset ORVEX_STANDIN_LOG ORVEX_VKEYS_PUBLIC ORVEX_VKEYS_STORE

# Microseconds one run of the command takes; its output goes nowhere.
bench_conn_time() {
  local input=$1 start end
  shift
  start=$(date +%s%N)
  "$@" <"$input" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}

bench_conn_median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# Runs two commands alternately, bench_conn_runs times each (after one
# warm-up run each), and prints both medians and their ratio.
bench_conn_compare() {
  local label=$1 input_a=$2 input_b=$3
  shift 3
  local -a cmd_a cmd_b
  while [ "$1" != "--" ]; do cmd_a+=("$1"); shift; done
  shift
  cmd_b=("$@")
  local -a times_a=() times_b=()
  local i
  bench_conn_time "$input_a" "${cmd_a[@]}" >/dev/null
  bench_conn_time "$input_b" "${cmd_b[@]}" >/dev/null
  for ((i = 0; i < bench_conn_runs; i++)); do
    times_a+=("$(bench_conn_time "$input_a" "${cmd_a[@]}")")
    times_b+=("$(bench_conn_time "$input_b" "${cmd_b[@]}")")
  done
  local ma mb
  ma=$(bench_conn_median "${times_a[@]}")
  mb=$(bench_conn_median "${times_b[@]}")
  awk -v l="$label" -v a="$ma" -v b="$mb" -v n="$bench_conn_runs" 'BEGIN {
    printf "%-46s %7.1f ms vs %7.1f ms  ratio %.3f  (%d runs each)\n", l, a / 1000, b / 1000, a / b, n }'
}

bench_conn_run() {
  local w=$bench_conn_work
  cd "$bench_conn_bin"
  echo "orvex against minimal programs doing the same work (whole processes under Wine)"

  # 1. Browser handshake: the message (framed as a browser frames an
  #    extension's object) arrives in a file, read by its length prefix as a
  #    pipe is; orvex then hands the command line to vsess.
  local body='{"-r -session \"bench.example\" -user alice":true}'
  { printf "$(printf '\\x%02x' ${#body})\\x00\\x00\\x00"; printf '%s' "$body"; } >"$w/message.bin"
  bench_conn_compare "browser handshake: orvex / minimal reply" "$w/message.bin" "$w/message.bin" \
    wine orvex.exe chrome-extension://abcdefghijklmnop/ --parent-window=0 -- \
    wine bench_reply.exe
  bench_conn_compare "browser handshake: orvex / bound minimal reply" "$w/message.bin" \
    "$w/message.bin" wine orvex.exe chrome-extension://abcdefghijklmnop/ --parent-window=0 -- \
    wine bench_reply_bound.exe

  # 2. -connecthost: the same host file from both.
  : >"$w/empty"
  wine reg add "$bench_conn_appserver" /v HostConfig /t REG_SZ \
    /d "$(bench_conn_winpath "$w/host.xml")" /f /reg:32 >/dev/null 2>&1
  wine orvex.exe -connecthost -hostid HOST-42 -uuid 3f2504e0 </dev/null >/dev/null 2>&1 || true
  cp "$w/host.xml" "$w/expected.xml"
  bench_conn_compare "-connecthost: orvex / minimal file writer" "$w/empty" "$w/empty" \
    wine orvex.exe -connecthost -hostid HOST-42 -uuid 3f2504e0 -- \
    wine bench_hostfile.exe "$(bench_conn_winpath "$w/minimal.xml")" "$(bench_conn_winpath "$w/expected.xml")"
  bench_conn_compare "-connecthost: orvex / bound minimal writer" "$w/empty" "$w/empty" \
    wine orvex.exe -connecthost -hostid HOST-42 -uuid 3f2504e0 -- \
    wine bench_hostfile_bound.exe "$(bench_conn_winpath "$w/minimal.xml")" \
    "$(bench_conn_winpath "$w/expected.xml")"
  cmp -s "$w/host.xml" "$w/minimal.xml" || echo "   (note: the two files differ)"
  wine reg delete "$bench_conn_appserver" /v HostConfig /f /reg:32 >/dev/null 2>&1 || true

  # 3. The longest argument part this Wine accepts (the whole line is then
  #    32,766 characters and its terminator), found by halving.
  local lo=32000 hi=32767 mid
  while ((hi - lo > 1)); do
    mid=$(((lo + hi) / 2))
    if wine orvex.exe "$(head -c "$mid" /dev/zero | tr '\0' 'x')" </dev/null >/dev/null 2>&1; then
      lo=$mid
    else
      hi=$mid
    fi
  done
  head -c "$lo" /dev/zero | tr '\0' 'x' >"$w/long.txt"
  bench_conn_compare "command line of $lo + path chars / short one" "$w/empty" "$w/empty" \
    wine orvex.exe "$(cat "$w/long.txt")" -- wine orvex.exe -server short
  # bench_reply's path is 6 characters longer than orvex's.
  bench_conn_compare "  as long a line, Wine alone (bench_reply)" "$w/empty" "$w/empty" \
    wine bench_reply.exe "$(head -c $((lo - 6)) "$w/long.txt")" -- wine bench_reply.exe -server short
  cd - >/dev/null
}

bench_conn_run
rm -rf "$bench_conn_work"
