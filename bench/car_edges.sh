#!/usr/bin/env bash
# Drives the built program through the ways a car ends its runs (ignition off, a power cut
# after the pump, a medium mounted late, a full disk, the display gone, a plain SIGTERM) and
# holds the counters nivra.ini keeps after each against what the ECU simulator served.
#
#   bash bench/car_edges.sh [-b BUILD_DIR] [CASE...]
#
# CASE is one of ignition-off, refuel-then-power-cut, medium-mounted-late, disk-full,
# display-lost, sigterm (default: all, one after another, about 2 minutes). Each case gets
# its own simulator at a constant 50 km/h on a pseudo-terminal, its own copy of the program on
# Qt's offscreen platform or in a real X window on its own Xvfb, and its own run folder
# BUILD_DIR/car-edges/<case>/ with nivra.ini, saved.ini (the file as it was read through any
# link after the run), truth.txt, facts.txt and the logs. disk-full mounts a 256 KiB tmpfs and
# runs only as root. The table, also kept as BUILD_DIR/car-edges/report.txt, is printed by
# car_edges_report.py. Exit status 0 when every case ran (whatever it showed), 2 when a run
# itself failed.
# The whole script is one block, read before it runs: editing the file during a run cannot
# change what the run does.
{
set -euo pipefail
cd "$(dirname "$0")/.."

all_cases=(ignition-off refuel-then-power-cut medium-mounted-late disk-full display-lost sigterm)

usage() {
  echo "usage: bash bench/car_edges.sh [-b BUILD_DIR] [CASE...]" >&2
  echo "cases: ${all_cases[*]}" >&2
  exit 2
}

build=build
while getopts "b:" opt; do
  case $opt in
    b) build=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=("${all_cases[@]}")
for name in "${cases[@]}"; do
  [[ " ${all_cases[*]} " == *" $name "* ]] || { echo "car_edges: no case '$name'" >&2; usage; }
done

nivra=$build/src/nivra
sim=$build/tools/ecu-sim/ecu-sim
for exe in "$nivra" "$sim"; do
  [ -x "$exe" ] || { echo "car_edges: $exe is missing; build it first" >&2; exit 2; }
done
nivra=$(realpath "$nivra")
sim=$(realpath "$sim")
root=$(realpath -m "$build/car-edges")
mkdir -p "$root"

# ---- Helpers, used inside each case's subshell ----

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

# Prints KEY of the simulator's truth. The file is replaced whole every 250 ms, so a read sees
# one version or the other; it is missing only before the first write, or for a moment should
# the replacement not be a rename: tried again for 2 s.
truth_value() {
  local key=$1 i
  for ((i = 0; i < 40; i++)); do
    awk -F= -v key="$key" '$1 == key { print $2; found = 1 } END { exit !found }' \
      "$dir/truth.txt" 2>/dev/null && return 0
    sleep 0.05
  done
  echo "car_edges: no $key in $dir/truth.txt" >&2
  return 1
}

# Waits until the simulator has run SECONDS since "ready"; false after LIMIT wall seconds.
wait_elapsed() {
  local seconds=$1 limit=$2 i now
  for ((i = 0; i < limit * 10; i++)); do
    now=$(truth_value elapsed_s) || return 1
    awk -v a="$now" -v b="$seconds" 'BEGIN { exit !(a + 0 >= b + 0) }' && return 0
    sleep 0.1
  done
  return 1
}

# KEY of the truth to a tenth (the times, in seconds since "ready").
truth_tenths() { awk -v s="$(truth_value "$1")" 'BEGIN { printf "%.1f", s }'; }

# A line KEY=VALUE for car_edges_report.py.
fact() { printf '%s=%s\n' "$1" "$2" >>"$dir/facts.txt"; }

fail() {
  fact failed "$1"
  echo "car_edges: $case_name: $1" >&2
  exit 2
}

start_sim() {
  "$sim" --link "$dir/ecu.link" --truth "$dir/truth.txt" "$@" >"$dir/sim.out" 2>"$dir/sim.log" &
  sim_pid=$!
  wait_for_line "$dir/sim.out" '^ready ' 10 || fail "ecu-sim did not start; see $dir/sim.log"
  wait_for_line "$dir/truth.txt" '^elapsed_s=' 10 || fail "ecu-sim wrote no truth"
}

# Xvfb picks a free display itself and names it on descriptor 3.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -br 3>"$dir/display" 2>"$dir/xvfb.log" &
  xvfb_pid=$!
  wait_for_line "$dir/display" '[0-9]' 10 || fail "Xvfb did not start; see $dir/xvfb.log"
  display=:$(head -n1 "$dir/display")
}

# Starts the copy with Qt's platform PLATFORM (offscreen or xcb). The system bus is one that
# does not exist: the run stays on this machine's own files and devices.
launch() {
  local platform=$1 display_env=()
  [ "$platform" = xcb ] && display_env=("DISPLAY=$display")
  env QT_QPA_PLATFORM="$platform" "${display_env[@]}" XDG_RUNTIME_DIR="$dir/runtime" \
    DBUS_SYSTEM_BUS_ADDRESS="unix:path=$dir/no-system-bus" "$program" >"$dir/nivra.log" 2>&1 &
  nivra_pid=$!
}

# Sends SIGNAL to the program and notes how it ended.
end_program() {
  local signal=$1 status=0
  kill "-$signal" "$nivra_pid"
  wait_gone "$nivra_pid" 20 || fail "the program did not end within 20 s of SIG$signal"
  wait "$nivra_pid" || status=$?
  nivra_pid=""
  fact note "SIG$signal at $(truth_tenths elapsed_s) s, exit status $status"
}

# SIGKILL to PID, a child left out of the job table first: the shell still reaps it, but does
# not print "Killed" for it.
kill_quietly() {
  disown "$1"
  kill -KILL "$1"
}

# The power cut.
cut_power() {
  kill_quietly "$nivra_pid"
  wait_gone "$nivra_pid" 20 || fail "the program outlived SIGKILL by 20 s"
  nivra_pid=""
  fact note "SIGKILL at $(truth_tenths elapsed_s) s"
}

# Stops the simulator (its last truth is what was served) and keeps the file as the program
# left it, read through any link.
finish() {
  kill -TERM "$sim_pid"
  wait "$sim_pid" || true
  sim_pid=""
  cat "$dir/nivra.ini" >"$dir/saved.ini" 2>/dev/null || fact note "nivra.ini cannot be read"
}

# ---- The cases ----

case_ignition_off() {
  printf '[Main]\nCOM=%s\n' "$dir/ecu.link" >"$dir/nivra.ini"
  start_sim --speed 50 --silence 20:1000
  launch offscreen
  wait_elapsed 28 60 || fail "the simulator did not reach 28 s"
  cut_power
  fact note "last reply at $(truth_tenths last_reply_s) s"
  finish
}

case_refuel_then_power_cut() {
  printf '[Main]\nCOM=%s\n[Total]\ntrip=1000\ninj=0\ntime=10\n[Tank]\ntrip=400\ninj=3000000\ntime=8\n' \
    "$dir/ecu.link" >"$dir/nivra.ini"
  fact stored_km 1000
  fact stored_hours 10
  fact tank_expected 0
  start_xvfb
  start_sim --speed 50 --silence 6:1000
  launch xcb
  local window
  window=$(DISPLAY=$display timeout 30 xdotool search --sync --onlyvisible \
    --name '^Marlek trip computer$' | head -n1) || true
  [ -n "$window" ] || fail "no window titled \"Marlek trip computer\" within 30 s"
  wait_elapsed 8 60 || fail "the simulator did not reach 8 s"
  # "ЗАПРАВКА" in the 794 x 400 window.
  DISPLAY=$display xdotool mousemove --window "$window" 596 369 click 1 ||
    fail "xdotool could not click"
  fact note "clicked at $(truth_tenths elapsed_s) s"
  sleep 3
  cut_power
  finish
}

case_medium_mounted_late() {
  ln -s medium/nivra.ini "$dir/nivra.ini"
  start_sim --speed 50
  launch offscreen
  wait_elapsed 5 30 || fail "the simulator did not reach 5 s"
  # The folder appears whole, as a mounted medium does.
  mkdir "$dir/medium.new"
  printf '[Main]\nCOM=%s\n[Total]\ntrip=1000\ninj=0\ntime=10\n' "$dir/ecu.link" \
    >"$dir/medium.new/nivra.ini"
  mv "$dir/medium.new" "$dir/medium"
  local appeared_s
  appeared_s=$(truth_tenths elapsed_s)
  fact served_from_km "$(truth_value distance_km)"
  fact served_from_hours "$(truth_value hours)"
  fact stored_km 1000
  fact stored_hours 10
  if wait_for_line "$dir/nivra.log" 'can be read now' 15; then
    fact note "file appeared at $appeared_s s, read by $(truth_tenths elapsed_s) s"
  else
    fact note "file appeared at $appeared_s s, never said it was read"
  fi
  wait_elapsed 20 40 || fail "the simulator did not reach 20 s"
  end_program TERM
  [ -L "$dir/nivra.ini" ] || fact note "nivra.ini is no longer a link"
  finish
}

# df of the tmpfs and the sizes of the files on it, kept in df.txt and said on one line.
tmpfs_state() {
  { df -k "$dir/medium"; ls -la "$dir/medium"; echo; } >>"$dir/df.txt"
  df -k "$dir/medium" | awk 'NR == 2 { printf "df %s KiB, %s used, %s free, %s; ", $2, $3, $4, $5 }'
  find "$dir/medium" -maxdepth 1 -type f ! -name filler -printf '%f %s B, ' | sed 's/, $//'
}

case_disk_full() {
  if [ "$(id -u)" -ne 0 ]; then
    fact skipped "mounting a tmpfs needs root (running as uid $(id -u))"
    return 0
  fi
  mkdir "$dir/medium"
  mount -t tmpfs -o size=256k,mode=700 car-edges "$dir/medium" 2>"$dir/mount.log" ||
    fail "mount refused: $(cat "$dir/mount.log")"
  mounted=$dir/medium
  printf '[Main]\nCOM=%s\n[Total]\ntrip=1000\ninj=0\ntime=10\n' "$dir/ecu.link" \
    >"$dir/medium/nivra.ini"
  ln -s medium/nivra.ini "$dir/nivra.ini"
  fact stored_km 1000
  fact stored_hours 10
  start_sim --speed 50 --silence 15:1000
  launch offscreen
  wait_elapsed 8 30 || fail "the simulator did not reach 8 s"
  if dd if=/dev/zero of="$dir/medium/filler" bs=4096 2>"$dir/fill.log"; then
    fail "a 256 KiB tmpfs took the filler without ENOSPC"
  fi
  grep -q 'No space left' "$dir/fill.log" || fail "the filler stopped: $(cat "$dir/fill.log")"
  fact note "filled at $(truth_tenths elapsed_s) s"
  fact note "after the fill: $(tmpfs_state)"
  wait_elapsed 25 40 || fail "the simulator did not reach 25 s"
  cut_power
  fact note "last reply at $(truth_tenths last_reply_s) s"
  fact note "$(grep -c 'No space left' "$dir/nivra.log" || true) refusals (ENOSPC) on stderr"
  fact note "at the end: $(tmpfs_state)"
  finish
}

case_display_lost() {
  printf '[Main]\nCOM=%s\n' "$dir/ecu.link" >"$dir/nivra.ini"
  start_xvfb
  start_sim --speed 50
  launch xcb
  wait_elapsed 15 40 || fail "the simulator did not reach 15 s"
  kill_quietly "$xvfb_pid"
  xvfb_pid=""
  local killed_s status=0
  killed_s=$(truth_tenths elapsed_s)
  wait_gone "$nivra_pid" 20 || fail "the program outlived its display by 20 s"
  wait "$nivra_pid" || status=$?
  nivra_pid=""
  fact note "Xvfb SIGKILL at $killed_s s; the program ended by $(truth_tenths elapsed_s) s, exit status $status"
  finish
}

case_sigterm() {
  printf '[Main]\nCOM=%s\n' "$dir/ecu.link" >"$dir/nivra.ini"
  start_sim --speed 50
  launch offscreen
  wait_elapsed 15 40 || fail "the simulator did not reach 15 s"
  end_program TERM
  finish
}

# One case in a subshell of its own: its trap stops its children and unmounts its tmpfs,
# however the case ends.
run_case() {
  case_name=$1
  dir=$root/$case_name
  if mountpoint -q "$dir/medium" 2>/dev/null; then umount "$dir/medium"; fi
  rm -rf "$dir"
  mkdir -p "$dir/runtime"
  chmod 700 "$dir/runtime"
  : >"$dir/facts.txt"
  # The copy runs under a name of its own: other programs on the machine stopped by name
  # (pkill nivra) must not end it. It reads nivra.ini from its folder whatever its name.
  program=$dir/marlek-car-edges
  cp "$nivra" "$program"
  sim_pid=""
  nivra_pid=""
  xvfb_pid=""
  display=""
  mounted=""
  stop() {
    local pid
    for pid in "$nivra_pid" "$sim_pid" "$xvfb_pid"; do
      [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && kill -TERM "$pid" 2>/dev/null
    done
    wait 2>/dev/null || true
    if [ -n "$mounted" ]; then umount "$mounted" || echo "car_edges: cannot unmount $mounted" >&2; fi
  }
  trap stop EXIT
  "case_${case_name//-/_}"
}

case_pid=""
stop_case() {
  [ -n "$case_pid" ] && kill -TERM "$case_pid" 2>/dev/null
  wait 2>/dev/null || true
}
trap stop_case EXIT

status=0
dirs=()
for name in "${cases[@]}"; do
  echo "car_edges: $name ..."
  run_case "$name" &
  case_pid=$!
  case_status=0
  wait "$case_pid" || case_status=$?
  case_pid=""
  if [ "$case_status" -ne 0 ]; then
    status=2
    grep -q '^failed=' "$root/$name/facts.txt" 2>/dev/null ||
      printf 'failed=the run ended with status %s\n' "$case_status" >>"$root/$name/facts.txt"
  fi
  dirs+=("$root/$name")
done

python3 bench/car_edges_report.py "${dirs[@]}" | tee "$root/report.txt" || status=2
echo "run folders under $root; reproduce: bash bench/car_edges.sh -b $build ${cases[*]}"
exit "$status"
}
