#!/usr/bin/env bash
# Figures of the real window, on a virtual X display (Xvfb), with the gauge page shown (the
# start page) and the simulator answering every request at line speed (4800 baud, the urban
# cycle): time from start to the first painted window (median of 5 starts), the program's CPU
# share of one core over 30 s, and its peak resident memory (VmHWM).
#
#   bash bench/window_figures.sh [BUILD_DIR]      (default build; needs nivra, ecu-sim and
#                                                  first_paint_probe built there)
# The first paint is seen from outside by first_paint_probe: it starts the program and polls
# the X server every 2 ms for a mapped window with the program's title whose pixels are no
# longer of one colour.
# The CPU figure moves with the load on the host; to compare two builds, run them interleaved
# with bench/window_cpu_pairs.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")

if [ -z "${NIVRA_BENCH_IN_XVFB:-}" ]; then
  NIVRA_BENCH_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24 -br -nolisten tcp" \
    bash "$0" "$build"
fi

for f in src/nivra tools/ecu-sim/ecu-sim bench/first_paint_probe; do
  [ -x "$build/$f" ] || { echo "window_figures.sh: $build/$f is not built" >&2; exit 1; }
done

work=$(mktemp -d)
sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -m 700 "$work/runtime"
"$build/tools/ecu-sim/ecu-sim" --link "$work/ecu-link" --cycle data/drive-cycles/udds.csv --loop \
  --truth "$work/truth.txt" > "$work/sim.out" 2> "$work/sim.err" &
sim_pid=$!
for _ in $(seq 100); do grep -q '^ready ' "$work/sim.out" && break; sleep 0.1; done
grep -q '^ready ' "$work/sim.out" || { cat "$work/sim.err" >&2; exit 1; }

cp "$build/src/nivra" "$work/nivra"
printf '[Main]\nCOM=%s\n' "$work/ecu-link" > "$work/nivra.ini"
export QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/runtime"

# Starts the program under the probe in the background; sets probe_pid, nivra_pid and
# paint_ms (empty when no paint came).
start_probed() {
  : > "$work/probe.out"
  "$build/bench/first_paint_probe" "Marlek trip computer" 10000 "$work/nivra" \
    > "$work/probe.out" 2> "$work/probe.err" &
  probe_pid=$!
  for _ in $(seq 200); do grep -q '^first_paint_ms ' "$work/probe.out" && break
    kill -0 "$probe_pid" 2>/dev/null || break; sleep 0.05; done
  nivra_pid=$(awk '/^pid /{print $2}' "$work/probe.out")
  paint_ms=$(awk '/^first_paint_ms /{print $2}' "$work/probe.out")
}

stop_probed() {
  kill -TERM "$nivra_pid" 2>/dev/null || true
  wait "$probe_pid" 2>/dev/null || true
}

paints=()
for run in 1 2 3 4 5; do
  start_probed
  [ -n "$paint_ms" ] || { echo "run $run: no first paint" >&2; cat "$work/probe.err" >&2; exit 1; }
  paints+=("$paint_ms")
  stop_probed
done

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# "TID NAME TICKS" of every thread (the name may not hold spaces or parentheses here).
thread_ticks() {
  for t in /proc/"$1"/task/*; do
    sed -E 's/^([0-9]+) \(([^)]*)\) (.*)$/\1 \2 \3/' "$t/stat" | awk '{print $1, $2, $14 + $15}'
  done
}
start_probed
sleep 5   # past start-up, the car moving
requests0=$(awk -F= '$1=="requests"{print $2}' "$work/truth.txt")
t0=$(ticks "$nivra_pid"); s0=$(date +%s.%N); thread_ticks "$nivra_pid" > "$work/threads0"
sleep 30
t1=$(ticks "$nivra_pid"); s1=$(date +%s.%N); thread_ticks "$nivra_pid" > "$work/threads1"
requests1=$(awk -F= '$1=="requests"{print $2}' "$work/truth.txt")
hwm_kib=$(awk '/^VmHWM:/{print $2}' "/proc/$nivra_pid/status")
stop_probed

hz=$(getconf CLK_TCK)
sorted=$(printf '%s\n' "${paints[@]}" | sort -n)
median=$(echo "$sorted" | sed -n 3p)
echo "first paint after start (ms), 5 starts: $(echo $sorted)   median $median   goal <= 400"
awk -v t="$((t1 - t0))" -v hz="$hz" -v s0="$s0" -v s1="$s1" -v r0="$requests0" -v r1="$requests1" \
  'BEGIN { w = s1 - s0; printf "CPU share of one core over %.1f s: %.2f %%   goal <= 1.5 %%   (%.1f requests/s)\n", w, 100 * t / hz / w, (r1 - r0) / w }'
echo "  by thread (share of one core):"
awk -v hz="$hz" -v pid="$nivra_pid" -v w="$(awk -v a="$s0" -v b="$s1" 'BEGIN{print b - a}')" '
  NR == FNR { before[$1] = $3; next }
  { name = $1 == pid ? "main (window)" : $2 " " $1
    printf "    %-22s %.2f %%\n", name, 100 * ($3 - before[$1]) / hz / w }' \
  "$work/threads0" "$work/threads1"
awk -v k="$hwm_kib" 'BEGIN { printf "peak resident memory (VmHWM): %.1f MiB   goal <= 60 MiB\n", k / 1024 }'
