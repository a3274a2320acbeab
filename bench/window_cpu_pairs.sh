#!/usr/bin/env bash
# CPU cost of the real window against another build (a build of the previous main), in runs
# interleaved on one virtual X display (Xvfb): the whole program, its window (main) thread and
# its reader thread, each as a share of one core, with the simulator answering every request
# at line speed (4800 baud, the urban cycle). The absolute figures move with the host; the
# ratio of two runs made one after the other does not, so each pair gives one ratio.
#
#   bash bench/window_cpu_pairs.sh [-n PAIRS] [-s SECONDS] [-p gauges|panels] [-c CPUS]
#                                  THIS_BUILD PREVIOUS_BUILD
#
# PAIRS (default 5) pairs of runs, the order inside a pair alternating (this first, then the
# previous first); each run measures SECONDS (default 30) after 5 s of warming up, on the gauge
# page (shown at start) or on the value panels (the first tab, clicked). -c pins the programs
# to a CPU list (taskset). Only src/nivra comes from PREVIOUS_BUILD; the simulator and the paint
# probe are THIS_BUILD's. CPU time is the scheduler's (/proc/PID/task/TID/schedstat, in ns);
# the reader is the program's own thread besides the main one (Qt's threads are named).
# Prints every run and, per figure, min / median / max of both builds and of the ratio
# this / previous. The run folder THIS_BUILD/window-cpu-pairs/PAGE/ keeps runs.txt, report.txt
# and the last run's logs.
{
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: bash bench/window_cpu_pairs.sh [-n PAIRS] [-s SECONDS] [-p gauges|panels]" \
    "[-c CPUS] THIS_BUILD PREVIOUS_BUILD" >&2
  exit 2
}

pairs=5
seconds=30
page=gauges
cpus=
while getopts "n:s:p:c:" opt; do
  case $opt in
    n) pairs=$OPTARG ;;
    s) seconds=$OPTARG ;;
    p) page=$OPTARG ;;
    c) cpus=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 2 ] || usage
case $page in gauges|panels) ;; *) usage ;; esac
this_build=$(realpath "$1")
previous_build=$(realpath "$2")

if [ -z "${NIVRA_BENCH_IN_XVFB:-}" ]; then
  NIVRA_BENCH_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24 -br -nolisten tcp" \
    bash "$0" -n "$pairs" -s "$seconds" -p "$page" ${cpus:+-c "$cpus"} \
    "$this_build" "$previous_build"
fi

for f in "$this_build/src/nivra" "$this_build/tools/ecu-sim/ecu-sim" \
         "$this_build/bench/first_paint_probe" "$previous_build/src/nivra"; do
  [ -x "$f" ] || { echo "window_cpu_pairs.sh: $f is not built" >&2; exit 1; }
done
command -v xdotool >/dev/null || [ "$page" = gauges ] ||
  { echo "window_cpu_pairs.sh: the panel page needs xdotool" >&2; exit 1; }

run_dir=$this_build/window-cpu-pairs/$page
rm -rf "$run_dir"
mkdir -p "$run_dir/runtime"
chmod 700 "$run_dir/runtime"
mkdir "$run_dir/this" "$run_dir/previous"
cp "$this_build/src/nivra" "$run_dir/this/nivra"
cp "$previous_build/src/nivra" "$run_dir/previous/nivra"
export QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$run_dir/runtime"

sim_pid=
probe_pid=
nivra_pid=
cleanup() {
  [ -n "$nivra_pid" ] && kill -TERM "$nivra_pid" 2>/dev/null
  [ -n "$probe_pid" ] && wait "$probe_pid" 2>/dev/null
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  return 0
}
trap cleanup EXIT

# "TID NAME NS" of every thread of the process (its name may not hold spaces or parentheses).
thread_times() {
  local t
  for t in /proc/"$1"/task/*; do
    printf '%s %s %s\n' "${t##*/}" "$(cat "$t/comm")" "$(awk '{print $1}' "$t/schedstat")"
  done
}

requests() { awk -F= '$1=="requests"{print $2}' "$run_dir/truth.txt"; }

# One run of the program in folder `which` (this or previous); appends
# "WHICH WHOLE% WINDOW% READER% REQUESTS_PER_S" to runs.txt.
measure() {
  local which=$1
  rm -f "$run_dir/truth.txt"
  "$this_build/tools/ecu-sim/ecu-sim" --link "$run_dir/ecu-link" \
    --cycle data/drive-cycles/udds.csv --loop --truth "$run_dir/truth.txt" \
    > "$run_dir/sim.out" 2> "$run_dir/sim.err" &
  sim_pid=$!
  for _ in $(seq 100); do grep -q '^ready ' "$run_dir/sim.out" && break; sleep 0.1; done
  grep -q '^ready ' "$run_dir/sim.out" || { cat "$run_dir/sim.err" >&2; exit 1; }

  printf '[Main]\nCOM=%s\n' "$run_dir/ecu-link" > "$run_dir/$which/nivra.ini"
  ${cpus:+taskset -c "$cpus"} "$this_build/bench/first_paint_probe" "Marlek trip computer" 10000 \
    "$run_dir/$which/nivra" > "$run_dir/probe.out" 2> "$run_dir/probe.err" &
  probe_pid=$!
  for _ in $(seq 200); do grep -q '^first_paint_ms ' "$run_dir/probe.out" && break
    kill -0 "$probe_pid" 2>/dev/null || break; sleep 0.05; done
  grep -q '^first_paint_ms ' "$run_dir/probe.out" ||
    { echo "$which: no first paint" >&2; cat "$run_dir/probe.err" >&2; exit 1; }
  nivra_pid=$(awk '/^pid /{print $2}' "$run_dir/probe.out")
  if [ "$page" = panels ]; then
    # the first tab, "Текущие", in the window's tab bar
    local window
    window=$(xdotool search --sync --onlyvisible --name '^Marlek trip computer$' | head -1)
    xdotool mousemove --window "$window" 55 21 click 1
  fi

  sleep 5   # past start-up, the car moving
  local r0 r1 s0 s1
  r0=$(requests); s0=$(date +%s%N); thread_times "$nivra_pid" > "$run_dir/threads0"
  sleep "$seconds"
  r1=$(requests); s1=$(date +%s%N); thread_times "$nivra_pid" > "$run_dir/threads1"

  local pid=$nivra_pid
  kill -TERM "$nivra_pid"
  wait "$probe_pid" || true
  probe_pid= nivra_pid=
  kill "$sim_pid" && wait "$sim_pid" 2>/dev/null || true
  sim_pid=

  awk -v which="$which" -v pid="$pid" -v ns="$((s1 - s0))" -v r="$((r1 - r0))" '
    NR == FNR { before[$1] = $3; next }
    $1 in before {
      d = $3 - before[$1]; whole += d
      if ($1 == pid) window += d; else if ($2 == "nivra") reader += d
    }
    END { printf "%s %.3f %.3f %.3f %.2f\n", which, 100 * whole / ns, 100 * window / ns,
                 100 * reader / ns, r * 1e9 / ns }' \
    "$run_dir/threads0" "$run_dir/threads1" | tee -a "$run_dir/runs.txt"
}

: > "$run_dir/runs.txt"
echo "$page page, $pairs pairs of ${seconds}-s runs${cpus:+, pinned to CPUs $cpus}" \
  "(columns: build, whole %, window %, reader %, requests/s)"
for pair in $(seq "$pairs"); do
  if [ $((pair % 2)) -eq 1 ]; then measure this; measure previous
  else measure previous; measure this; fi
done

# Pair k is the k-th run of each build, whatever their order inside the pair.
awk -v page="$page" '
  function sort(a, n,   i, j, t) {
    for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) {
      t = a[j]; a[j] = a[j - 1]; a[j - 1] = t } }
  function median(a, n) { return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
  function row(label, a, n, unit,   fmt) {
    sort(a, n); fmt = unit == "%" ? "%6.2f %%" : "%8.3f"
    printf "  %-20s" fmt "  " fmt "  " fmt "\n", label, a[1], median(a, n), a[n] }
  { n[$1]++; for (f = 2; f <= 4; f++) v[$1, f, n[$1]] = $f }
  END {
    split("whole program,window thread,reader thread", name, ",")
    printf "%s page, %d pairs: min / median / max\n", page, n["this"]
    for (f = 2; f <= 4; f++) {
      print name[f - 1]
      k = n["this"] < n["previous"] ? n["this"] : n["previous"]
      for (i = 1; i <= k; i++) {
        t[i] = v["this", f, i]; p[i] = v["previous", f, i]
        q[i] = p[i] > 0 ? t[i] / p[i] : 0 }
      row("this build", t, k, "%"); row("previous", p, k, "%"); row("ratio this/previous", q, k, "")
    }
  }' "$run_dir/runs.txt" | tee "$run_dir/report.txt"
echo "run folder: $run_dir"
exit 0
}
