#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for the given number of seconds. A finding
# fails the script; the input that caused it is kept under build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
CC=clang CXX=clang++ bash scripts/build.sh build-fuzz -DNIVRA_FUZZ=ON -DNIVRA_WITH_QT=OFF \
  -DNIVRA_WITH_BENCH=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
for target in build-fuzz/tests/fuzz_*; do
  [ -x "$target" ] || continue
  corpus="build-fuzz/corpus/$(basename "$target")"
  artifacts="build-fuzz/findings/$(basename "$target")"
  mkdir -p "$corpus" "$artifacts"
  echo "fuzzing $(basename "$target") for ${seconds}s"
  "$target" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" \
    2>&1 | tail -n 3
done
