#!/usr/bin/env bash
# Drives one whole standard cycle through the built program in real time and holds the counters
# it saved against what the ECU simulator served.
#
#   bash bench/drive_cycle.sh [-b BUILD_DIR] [-r RATE] [-x] CYCLE
#
# CYCLE is udds, hwfet, nedc (data/drive-cycles/<name>.csv) or the path of a time_s,speed_kmh
# file. The simulator answers on a pseudo-terminal at 4800 baud with echo and drives the trace at
# RATE trace seconds per wall second (default 1: real time; UDDS takes about 23 minutes, HWFET
# about 13). The program runs on Qt's offscreen platform, or in a real X window on its own Xvfb
# with -x. Once the trace has ended and the program has idled a few seconds, it gets SIGTERM
# (its exit path saves the counters), then the simulator stops and writes its final truth.
# The run folder BUILD_DIR/drive-cycle/<cycle>/ keeps nivra.ini, truth.txt, the logs and
# report.txt, the table that is also printed. Exit status: that of drive_cycle_report.py
# (0 goal met, 1 missed, 2 no result), or 2 when the run itself failed.
# The whole script is one block, read before it runs: editing the file during a run cannot
# change what the run does.
{
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: bash bench/drive_cycle.sh [-b BUILD_DIR] [-r RATE] [-x] udds|hwfet|nedc|FILE.csv" >&2
  exit 2
}

build=build
rate=1
use_xvfb=0
while getopts "b:r:x" opt; do
  case $opt in
    b) build=$OPTARG ;;
    r) rate=$OPTARG ;;
    x) use_xvfb=1 ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 1 ] || usage

cycle=$1
[ -f "$cycle" ] || cycle=data/drive-cycles/$1.csv
[ -f "$cycle" ] || { echo "drive_cycle: no cycle file for '$1'" >&2; exit 2; }
cycle=$(realpath "$cycle")
name=$(basename "$cycle" .csv)
nivra=$build/src/nivra
sim=$build/tools/ecu-sim/ecu-sim
for exe in "$nivra" "$sim"; do
  [ -x "$exe" ] || { echo "drive_cycle: $exe is missing; build it first" >&2; exit 2; }
done

run=$(realpath -m "$build/drive-cycle/$name")
rm -rf "$run"
mkdir -p "$run/runtime"
chmod 700 "$run/runtime"
# The copy runs under a name of its own: a run lasts long, and other programs on the machine
# stopped by name (pkill nivra) must not end it. It reads nivra.ini from its folder whatever
# its name.
program=$run/marlek-drive-cycle
cp "$nivra" "$program"
printf '[Main]\nCOM=%s\n' "$run/ecu.link" >"$run/nivra.ini"

sim_pid=""
nivra_pid=""
xvfb_pid=""
stop() {
  local pid
  for pid in "$nivra_pid" "$sim_pid" "$xvfb_pid"; do
    [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && kill -TERM "$pid" 2>/dev/null
  done
  wait 2>/dev/null || true
}
trap stop EXIT

# Waits until FILE holds a line matching PATTERN; false after SECONDS.
wait_for_line() {
  local file=$1 pattern=$2 seconds=$3 i
  for ((i = 0; i < seconds * 10; i++)); do
    grep -q "$pattern" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# Waits until process PID has ended; false after SECONDS.
wait_gone() {
  local pid=$1 seconds=$2 i
  for ((i = 0; i < seconds * 10; i++)); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}

display_env=(QT_QPA_PLATFORM=offscreen)
if [ "$use_xvfb" -eq 1 ]; then
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$run/display" 2>"$run/xvfb.log" &
  xvfb_pid=$!
  wait_for_line "$run/display" '[0-9]' 10 || { echo "drive_cycle: Xvfb did not start" >&2; exit 2; }
  display_env=(QT_QPA_PLATFORM=xcb "DISPLAY=:$(head -n1 "$run/display")")
fi

"$sim" --link "$run/ecu.link" --cycle "$cycle" --rate "$rate" --truth "$run/truth.txt" \
  >"$run/sim.out" 2>"$run/sim.log" &
sim_pid=$!
wait_for_line "$run/sim.out" '^ready ' 10 || { echo "drive_cycle: ecu-sim did not start" >&2; exit 2; }

env "${display_env[@]}" XDG_RUNTIME_DIR="$run/runtime" "$program" >"$run/nivra.log" 2>&1 &
nivra_pid=$!

duration_s=$(awk -F, 'NR > 1 && $1 + 0 > t { t = $1 + 0 } END { print t }' "$cycle")
wall_s=$(awk -v d="$duration_s" -v r="$rate" 'BEGIN { printf "%d", d / r + 10.999 }')
echo "driving $name: ${duration_s} s of trace at rate $rate, about ${wall_s} s; folder $run"
for ((waited = 0; waited < wall_s; waited++)); do
  if ! kill -0 "$nivra_pid" 2>/dev/null; then
    echo "drive_cycle: the program ended after ${waited} s; see $run/nivra.log" >&2
    exit 2
  fi
  sleep 1
done

kill -TERM "$nivra_pid"
if ! wait_gone "$nivra_pid" 30; then
  echo "drive_cycle: the program did not end within 30 s of SIGTERM" >&2
  exit 2
fi
nivra_status=0
wait "$nivra_pid" || nivra_status=$?
nivra_pid=""
kill -TERM "$sim_pid"
wait "$sim_pid" || true
sim_pid=""
echo "program exit status $nivra_status"

status=0
python3 bench/drive_cycle_report.py --ini "$run/nivra.ini" --truth "$run/truth.txt" \
  --cycle "$cycle" --rate "$rate" | tee "$run/report.txt" || status=${PIPESTATUS[0]}
exit "$status"
}
