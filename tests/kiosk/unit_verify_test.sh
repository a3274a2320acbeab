#!/usr/bin/env bash
# The kiosk unit as systemd reads it: systemd-analyze verify on an instance of the template
# reports nothing. Exit 77 (skipped) where systemd-analyze is not installed.
#
#   unit_verify_test.sh UNIT_TEMPLATE WORK_DIR      (SYSTEMD_ANALYZE: the tool)
set -uo pipefail
template=$1
work=$2
analyze=${SYSTEMD_ANALYZE:-systemd-analyze}

if ! command -v "$analyze" > /dev/null; then
  echo "SKIPPED: $analyze is not installed (package systemd)"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work"
# A template cannot be verified itself, only an instance; "driver" stands for the user's name.
instance="$work/$(basename "${template/@.service/@driver.service}")"
cp "$template" "$instance"
# The manual page it names comes with the package, which this machine need not have installed.
if ! "$analyze" verify --man=no "$instance" > "$work/verify.log" 2>&1 || [ -s "$work/verify.log" ]; then
  echo "FAILED: systemd-analyze verify $(basename "$instance"):"
  cat "$work/verify.log"
  exit 1
fi
echo "systemd-analyze verify: no findings"
