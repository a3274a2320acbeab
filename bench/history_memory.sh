#!/usr/bin/env bash
# Peak memory of nivra-history over a long history: a file of ROWS rows (two refuels for each
# trip reset, as the trip computer writes them) read for the table, the chart and a
# calibration, each run measured by /usr/bin/time -v.
#
#   bash bench/history_memory.sh [-b BUILD_DIR] [-n ROWS] [-t TOOL]
#
# ROWS defaults to 1000000 (about 77 MiB of history); TOOL to BUILD_DIR's nivra-history, so
# that another build of the tool (an older one, say) can be held against the same file. The
# run folder BUILD_DIR/history-memory/ keeps history.csv, nivra.ini, each run's output and
# report.txt, the table that is also printed. Exit status 0 when every run ended with status 0,
# 1 otherwise, 2 when the run could not be made.
{
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: bash bench/history_memory.sh [-b BUILD_DIR] [-n ROWS] [-t TOOL]" >&2
  exit 2
}

build=build
rows=1000000
tool=""
while getopts "b:n:t:" opt; do
  case $opt in
    b) build=$OPTARG ;;
    n) rows=$OPTARG ;;
    t) tool=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 0 ] || usage
[ -n "$tool" ] || tool=$build/tools/nivra-history/nivra-history
[ -x "$tool" ] || { echo "history_memory: $tool is missing; build it first" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "history_memory: /usr/bin/time is missing (package time)" >&2; exit 2; }

run=$(realpath -m "$build/history-memory")
rm -rf "$run"
mkdir -p "$run"
printf '[Main]\ninj_vol=160\n' >"$run/nivra.ini"

# One row every 8 hours from 2026-12-01T08:10:00+03:00 on, in the program's own number texts.
python3 - "$rows" >"$run/history.csv" <<'PY'
import sys
from datetime import datetime, timedelta, timezone
rows = int(sys.argv[1])
zone = timezone(timedelta(hours=3))
start = datetime(2026, 12, 1, 8, 10, tzinfo=zone)
out = sys.stdout
out.write("time,kind,distance_km,fuel_l,l_per_100km,cost,hours,avg_kmh,inj_vol,cyl,liter_cost\n")
for i in range(rows):
    km = 300 + (i * 37) % 400 + 0.5
    litres = km * (6 + (i % 7) * 0.5) / 100
    hours = km / 60
    kind = "trip" if i % 3 == 2 else "tank"
    when = (start + timedelta(hours=8 * i)).isoformat()
    out.write(f"{when},{kind},{km:.15g},{litres:.15g},{litres / km * 100:.15g},"
              f"{litres * 22:.15g},{hours:.15g},{km / hours:.15g},160,4,22\n")
PY
size_mib=$(du -m "$run/history.csv" | cut -f1)
echo "history: $rows rows, $size_mib MiB; tool $tool; folder $run"

# 5 % more than the last refuel measured: a calibration the tool takes.
pumped_l=$(awk -F, '$2 == "tank" { litres = $4 } END { printf "%.2f", litres * 1.05 }' \
  "$run/history.csv")

status=0
# Runs the tool with ARGS under /usr/bin/time; prints one line of the table.
measure() {
  local name=$1
  shift
  local rc=0
  /usr/bin/time -v -o "$run/$name.time" "$tool" "$@" >"$run/$name.out" 2>"$run/$name.err" || rc=$?
  [ "$rc" -eq 0 ] || status=1
  local rss_kib wall
  rss_kib=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$run/$name.time")
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { print $2 }' "$run/$name.time")
  printf '%-10s %10d %12.1f %12s %7d\n' "$name" "$rows" "$(echo "$rss_kib / 1024" | bc -l)" \
    "$wall" "$rc"
}

{
  printf '%-10s %10s %12s %12s %7s\n' run rows "peak MiB" "wall" status
  measure table "$run/history.csv"
  measure chart --chart "$run/chart.png" "$run/history.csv"
  measure calibrate --settings "$run/nivra.ini" --calibrate "$pumped_l" "$run/history.csv"
} | tee "$run/report.txt"
exit "$status"
}
