#!/usr/bin/env bash
# Builds and runs every test: sanitizer builds, the fuzzer for a bounded time, then the full
# suite of the normal build, whose ctest summary is the last thing printed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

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

echo "== Full suite"
bash scripts/build.sh build
ctest --test-dir build --output-on-failure -j "$jobs"
