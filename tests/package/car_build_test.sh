#!/usr/bin/env bash
# Configures the car build (-DNIVRA_WITH_TESTS=OFF) from the source folder with GoogleTest and
# Google Benchmark made impossible to find, and checks that it still has the programs, their
# manual pages and the package, and no test or benchmark.
#
#   car_build_test.sh SOURCE_DIR WORK_DIR      (CMAKE, NINJA: the tools)
set -uo pipefail
source_dir=$1
work=$2
cmake=${CMAKE:-cmake}
ninja=${NINJA:-ninja}

rm -rf "$work"
if ! "$cmake" -S "$source_dir" -B "$work" -G Ninja -DCMAKE_MAKE_PROGRAM="$ninja" \
    -DNIVRA_WITH_TESTS=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON > "$work.log" 2>&1; then
  echo "the car build does not configure without GoogleTest and Google Benchmark:"
  cat "$work.log"; exit 1
fi

failed=0
fail() { echo "FAILED: $*"; failed=1; }

targets=$("$ninja" -C "$work" -t targets all | sed 's/: .*//')
for target in nivra ecu-sim nivra-history nivra_docs package; do
  grep -qxF "$target" <<< "$targets" || fail "no target $target"
done
built_from_tests=$(grep -E '^(tests|bench)/' <<< "$targets" | head -n 5)
[ -z "$built_from_tests" ] || fail "tests or benchmarks are built: $built_from_tests"
[ -f "$work/CPackConfig.cmake" ] || fail "no CPackConfig.cmake"

[ $failed -eq 0 ] && echo "car build checks passed"
exit $failed
