#!/usr/bin/env bash
# Time from SIGTERM to the end of the program, against the simulator, in the ways a shutdown
# at ignition off meets it: a normal exit, an exit save the system refuses (nivra.ini a
# folder), and a system bus that accepts connections and never answers.
#
#   bash bench/exit_time.sh [-b BUILD_DIR] [-n RUNS]
#
# Each case runs RUNS times (default 5) on Qt's offscreen platform; the program polls the
# simulator for 3 s first. Prints the median and the longest time of each case, and keeps the
# run folder BUILD_DIR/exit-time/ with each run's stderr. Exit status 0 when every run ended
# with exit code 0 within 5 s of SIGTERM, 1 otherwise, 2 when a run could not be made.
{
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
runs=5
while getopts "b:n:" opt; do
  case $opt in
    b) build=$OPTARG ;;
    n) runs=$OPTARG ;;
    *) echo "usage: bash bench/exit_time.sh [-b BUILD_DIR] [-n RUNS]" >&2; exit 2 ;;
  esac
done
nivra=$build/src/nivra
sim=$build/tools/ecu-sim/ecu-sim
for exe in "$nivra" "$sim"; do
  [ -x "$exe" ] || { echo "exit_time: $exe is missing; build it first" >&2; exit 2; }
done

out=$(realpath -m "$build/exit-time")
rm -rf "$out"
mkdir -p "$out"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

# A unix socket that listens and never accepts: a hung bus daemon.
python3 -c '
import socket, sys, time
s = socket.socket(socket.AF_UNIX); s.bind(sys.argv[1]); s.listen(16)
while True: time.sleep(60)
' "$out/silent-bus" &
pids+=($!)

"$sim" --link "$out/ecu-link" --speed 50 > "$out/ecu-sim.out" 2> "$out/ecu-sim.err" &
pids+=($!)
for _ in $(seq 100); do [ -e "$out/ecu-link" ] && [ -S "$out/silent-bus" ] && break; sleep 0.1; done
[ -e "$out/ecu-link" ] || { echo "exit_time: the simulator did not come up" >&2; exit 2; }

# One run: prints the seconds from SIGTERM to the end, or "failed".
run_once() {
  local case=$1 n=$2
  local dir=$out/$case-$n
  mkdir -p "$dir/runtime"
  chmod 700 "$dir/runtime"
  cp "$nivra" "$dir/nivra"
  local bus=unix:path=$dir/no-bus
  case $case in
    normal) printf '[Main]\nCOM=%s\n' "$out/ecu-link" > "$dir/nivra.ini" ;;
    refused-save) mkdir "$dir/nivra.ini" ;;
    silent-bus) printf '[Main]\nCOM=%s\n' "$out/ecu-link" > "$dir/nivra.ini"
                bus=unix:path=$out/silent-bus ;;
  esac
  (cd "$dir" && QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$dir/runtime \
     DBUS_SYSTEM_BUS_ADDRESS=$bus exec ./nivra 2> "$dir/stderr") &
  local pid=$!
  sleep 3
  local start
  start=$(date +%s.%N)
  kill -TERM "$pid"
  local status=0
  wait "$pid" || status=$?
  local end
  end=$(date +%s.%N)
  if [ "$status" -ne 0 ]; then echo failed; else awk -v a="$end" -v b="$start" 'BEGIN { print a - b }'; fi
}

ok=0
printf '%-14s %10s %10s\n' case median_s longest_s | tee "$out/report.txt"
for case in normal refused-save silent-bus; do
  times=()
  for n in $(seq "$runs"); do times+=("$(run_once "$case" "$n")"); done
  if printf '%s\n' "${times[@]}" | grep -q failed; then
    printf '%-14s %10s %10s\n' "$case" failed failed | tee -a "$out/report.txt"
    ok=1
    continue
  fi
  sorted=$(printf '%s\n' "${times[@]}" | sort -g)
  median=$(echo "$sorted" | sed -n "$(( (runs + 1) / 2 ))p")
  longest=$(echo "$sorted" | tail -1)
  printf '%-14s %10.3f %10.3f\n' "$case" "$median" "$longest" | tee -a "$out/report.txt"
  awk -v t="$longest" 'BEGIN { exit !(t > 5) }' && ok=1
done
echo "runs: $out" >&2
exit $ok
}
