#!/usr/bin/env bash
# Builds the trip computer and the ECU simulator (only these two) and runs the program against
# the simulator, which drives the EPA urban cycle (UDDS) on a pseudo-terminal, over and over.
# Everything of the run lives in run/: the simulator's link, a copy of the program and its
# nivra.ini (settings and trip counters, kept between runs; only COM is pointed at the
# simulator).
#
#   bash scripts/run.sh              needs a display (X11 or Wayland)
#   bash scripts/run.sh --xvfb       runs in a virtual X display instead, and prints its
#                                    DISPLAY and XAUTHORITY, to look at the window with
#                                    import -window root, or to drive it with xdotool
#   bash scripts/run.sh --build DIR  builds in DIR instead of build/
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

usage() { sed -n '2,13s/^# \{0,1\}//p' "$0"; }

use_xvfb=0
build=build
while [ $# -gt 0 ]; do
  case $1 in
    --xvfb) use_xvfb=1 ;;
    --build) [ $# -ge 2 ] || { usage >&2; exit 2; }; build=$2; shift ;;
    -h | --help) usage; exit 0 ;;
    *) echo "run.sh: unknown option '$1'" >&2; usage >&2; exit 2 ;;
  esac
  shift
done

if [ $use_xvfb -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
  echo "Run it on a desktop, or with --xvfb to use a virtual X display." >&2
  exit 1
fi

bash scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target nivra ecu-sim

run_dir="$root/run"
link="$run_dir/ecu-link"
mkdir -p "$run_dir"

# A fresh copy of the program, placed atomically: a previous one may still be running.
cp "$build/src/nivra" "$run_dir/.nivra.new"
mv -f "$run_dir/.nivra.new" "$run_dir/nivra"

# nivra.ini: keep whatever is there, point COM in section Main at the simulator.
ini="$run_dir/nivra.ini"
touch "$ini"
awk -v com="$link" '
  function section(line) { gsub(/^[ \t]*\[|\][ \t\r]*$/, "", line); return tolower(line) }
  /^[ \t]*\[/ {
    if (inMain && !done) { print "COM=" com; done = 1 }
    inMain = section($0) == "main"; if (inMain) seen = 1
    print; next
  }
  inMain && tolower($0) ~ /^[ \t]*com[ \t]*=/ { if (!done) { print "COM=" com; done = 1 }; next }
  { print }
  END { if (!seen) { print "[Main]"; print "COM=" com } else if (!done) print "COM=" com }
' "$ini" > "$ini.new"
mv -f "$ini.new" "$ini"

sim_pid=
stop_sim() { [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null; true; }
trap stop_sim EXIT

"$build/tools/ecu-sim/ecu-sim" --link "$link" --cycle data/drive-cycles/udds.csv --loop \
  > "$run_dir/ecu-sim.out" 2> "$run_dir/ecu-sim.log" &
sim_pid=$!
for _ in $(seq 100); do
  grep -q '^ready ' "$run_dir/ecu-sim.out" 2>/dev/null && break
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q '^ready ' "$run_dir/ecu-sim.out" 2>/dev/null; then
  echo "run.sh: the ECU simulator did not come up; its log:" >&2
  cat "$run_dir/ecu-sim.log" >&2
  exit 1
fi
echo "ECU simulator on $link, driving the EPA urban cycle."
echo "Trip computer: $run_dir/nivra (settings and counters in $ini)."

cd "$run_dir"
status=0
if [ $use_xvfb -eq 1 ]; then
  # xvfb-run picks a free display and a private authority file: say both, for import and xdotool.
  xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
    echo "Virtual display: DISPLAY=$DISPLAY XAUTHORITY=$XAUTHORITY"
    echo "  a screenshot:  DISPLAY=$DISPLAY XAUTHORITY=$XAUTHORITY import -window root shot.png"
    exec ./nivra' || status=$?
else
  ./nivra || status=$?
fi
echo "Trip computer ended (exit status $status)."
exit $status
