#!/usr/bin/env bash
# A real run for the history: the program in a window on its own Xvfb, the simulator driving one
# tank after another at different steady speeds, "ЗАПРАВКА" pressed after each tank and
# "СБРОС" once on the way, then nivra-history's table and chart of what was recorded.
#
#   bash bench/history_run.sh [-b BUILD_DIR] [-s SECONDS]
#
# Each tank lasts SECONDS of wall time (default 30), at 50, 90, 120 and 70 km/h. The run folder
# BUILD_DIR/history-run/ keeps nivra.ini, history.csv, table.txt and chart.png. Exit status 0
# when the history holds a row for each press, 1 otherwise, 2 when the run could not be made.
{
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
seconds=30
while getopts "b:s:" opt; do
  case $opt in
    b) build=$OPTARG ;;
    s) seconds=$OPTARG ;;
    *) echo "usage: bash bench/history_run.sh [-b BUILD_DIR] [-s SECONDS]" >&2; exit 2 ;;
  esac
done
nivra=$build/src/nivra
sim=$build/tools/ecu-sim/ecu-sim
history=$build/tools/nivra-history/nivra-history
for exe in "$nivra" "$sim" "$history"; do
  [ -x "$exe" ] || { echo "history_run: $exe is missing; build it first" >&2; exit 2; }
done

run=$(realpath -m "$build/history-run")
rm -rf "$run"
mkdir -p "$run/runtime"
chmod 700 "$run/runtime"
cp "$nivra" "$run/nivra"
printf '[Main]\nCOM=%s\n[History]\nfile=history.csv\n' "$run/ecu-link" > "$run/nivra.ini"

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

exec 3< <(exec Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2> "$run/xvfb.err")
pids+=($!)
read -r -t 30 number <&3 || { echo "history_run: Xvfb gave no display" >&2; exit 2; }
export DISPLAY=:$number

# The buttons in the 794 x 400 window: the bottom bar is its last 61 pixels.
press() { xdotool mousemove --window "$window" "$1" 369 click 1; }
refuel() { press 596; }
reset_trip() { press 348; }

# One tank: the simulator at a steady speed, silent after `seconds` so that the counters hold
# still while the driver presses the buttons.
tank() {
  local speed=$1
  "$sim" --link "$run/ecu-link" --speed "$speed" --silence "$seconds:600" \
    > "$run/ecu-sim-$speed.out" 2> "$run/ecu-sim-$speed.err" &
  local sim_pid=$!
  pids+=($sim_pid)
  sleep "$seconds"
  sleep 3
  [ "$speed" = 90 ] && { reset_trip; sleep 1; }
  refuel
  sleep 1
  kill "$sim_pid"
  wait "$sim_pid" 2>/dev/null || true
}

(cd "$run" && QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$run/runtime \
   DBUS_SYSTEM_BUS_ADDRESS=unix:path=$run/no-bus exec ./nivra 2> "$run/nivra.err") &
nivra_pid=$!
pids+=($nivra_pid)
window=$(xdotool search --sync --onlyvisible --name '^Marlek trip computer$' | head -1)
for speed in 50 90 120 70; do tank "$speed"; done
kill -TERM "$nivra_pid"
wait "$nivra_pid" || true

"$history" --settings "$run/nivra.ini" | tee "$run/table.txt"
"$history" --settings "$run/nivra.ini" --chart "$run/chart.png"
echo "run: $run" >&2
rows=$(($(wc -l < "$run/history.csv") - 1))
[ "$rows" -eq 5 ]
}
