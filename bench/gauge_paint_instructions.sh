#!/usr/bin/env bash
# Instructions per paint of the gauge page, counted by callgrind: the figure that does not move
# with the host, unlike gauge_paint_bench's times. gauge_paint_bench runs under callgrind,
# which counts only inside TGaugePage::PaintGauges and writes one profile after each call, so
# each profile is one paint. The first paint of the process, which loads the fonts, is left out;
# the others give min / median / max.
#
#   bash bench/gauge_paint_instructions.sh [BUILD_DIR...]     (default build)
#
# Needs valgrind (scripts/install-deps.sh) and gauge_paint_bench built in each BUILD_DIR.
# About 20 s a build; the profiles stay in BUILD_DIR/gauge-paint-instructions/.
{
set -euo pipefail
cd "$(dirname "$0")/.."
command -v valgrind >/dev/null ||
  { echo "gauge_paint_instructions.sh: valgrind is not installed" >&2; exit 1; }
[ $# -gt 0 ] || set -- build

for build in "$@"; do
  bench=$build/bench/gauge_paint_bench
  [ -x "$bench" ] || { echo "gauge_paint_instructions.sh: $bench is not built" >&2; exit 1; }
  out=$build/gauge-paint-instructions
  rm -rf "$out"
  mkdir -p "$out"
  # Under callgrind a paint takes about 0.3 s: 3 s of benchmark are some 15 paints.
  QT_QPA_PLATFORM=offscreen valgrind --tool=callgrind --collect-atstart=no \
    "--toggle-collect=TGaugePage::PaintGauges()" "--dump-after=TGaugePage::PaintGauges()" \
    --callgrind-out-file="$out/paint" "$bench" --benchmark_min_time=3 \
    > "$out/bench.out" 2> "$out/valgrind.err" ||
    { cat "$out/valgrind.err" >&2; exit 1; }
  for f in "$out"/paint.*; do
    printf '%s %s\n' "${f##*.}" "$(awk '/^summary:/{print $2}' "$f")"
  done | sort -n | awk 'NR > 1 { print $2 }' | sort -n > "$out/per_paint.txt"
  awk -v build="$build" '
    { ir[NR] = $1 }
    END {
      if (NR == 0) { print build ": no paint after the first" > "/dev/stderr"; exit 1 }
      median = NR % 2 ? ir[(NR + 1) / 2] : (ir[NR / 2] + ir[NR / 2 + 1]) / 2
      printf "%s: instructions per paint, %d paints: min %.2f M  median %.2f M  max %.2f M" \
             "   goal <= 7.39 M\n", build, NR, ir[1] / 1e6, median / 1e6, ir[NR] / 1e6
    }' "$out/per_paint.txt"
done
exit 0
}
