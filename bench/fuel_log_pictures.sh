#!/usr/bin/env bash
# The fuel log page's pictures in the README: the page of a generated history of 8 tanks and of
# 100 tanks, each view, in a Russian session (the decimal comma), on Qt's offscreen platform.
#
#   bash bench/fuel_log_pictures.sh [-b BUILD_DIR] [-o OUTPUT_DIR]
#
# Writes OUTPUT_DIR (default docs)/fuel-log-8-*.png and fuel-log-100-*.png. Exit status 0 when
# every picture was written, 1 otherwise, 2 when the pictures could not be made.
{
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
output=docs
while getopts "b:o:" opt; do
  case $opt in
    b) build=$OPTARG ;;
    o) output=$OPTARG ;;
    *) echo "usage: bash bench/fuel_log_pictures.sh [-b BUILD_DIR] [-o OUTPUT_DIR]" >&2; exit 2 ;;
  esac
done
pictures=$build/bench/fuel_log_pictures
[ -x "$pictures" ] || { echo "fuel_log_pictures: $pictures is missing; build it first" >&2; exit 2; }
mkdir -p "$output"
status=0
for tanks in 8 100; do
  LANG=ru_RU.UTF-8 TZ=Europe/Moscow QT_QPA_PLATFORM=offscreen \
    "$pictures" "$tanks" "$output/fuel-log-$tanks" || status=1
done
exit $status
}
