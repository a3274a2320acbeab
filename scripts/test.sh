#!/usr/bin/env bash
# Builds and runs every test: sanitizer builds, the fuzzers for a bounded time, then the full
# suite of the normal build (build/), whose ctest summary is the last thing printed.
#
#   bash scripts/test.sh                    everything (what CI runs)
#   bash scripts/test.sh --quick            only the normal build's full suite: no sanitizer
#                                           builds, no fuzzing
#   bash scripts/test.sh [--quick] -- ARGS  hands ARGS to the full suite's ctest, e.g.
#                                           -- -R Package or -- -L core
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { sed -n '2,10s/^# \{0,1\}//p' "$0"; }

quick=0
ctest_args=()
while [ $# -gt 0 ]; do
  case $1 in
    --quick) quick=1 ;;
    --) shift; ctest_args=("$@"); break ;;
    -h | --help) usage; exit 0 ;;
    *) echo "test.sh: unknown option '$1'" >&2; usage >&2; exit 2 ;;
  esac
  shift
done

bash scripts/install-deps.sh
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

if [ $quick -eq 0 ]; then
  echo "== AddressSanitizer + UndefinedBehaviorSanitizer: unit tests"
  bash scripts/build.sh build-asan -DNIVRA_SANITIZE="address;undefined" -DNIVRA_WITH_QT=OFF \
    -DNIVRA_WITH_BENCH=OFF
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan -L core --output-on-failure -j "$jobs"

  echo "== ThreadSanitizer: reader thread, commands, window"
  bash scripts/build.sh build-tsan -DNIVRA_SANITIZE=thread -DNIVRA_WITH_BENCH=OFF
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir build-tsan -L threads --output-on-failure -j "$jobs"

  echo "== libFuzzer"
  bash scripts/fuzz.sh 60
fi

echo "== Full suite"
bash scripts/build.sh build
ctest --test-dir build --output-on-failure -j "$jobs" "${ctest_args[@]}"
