#!/usr/bin/env bash
# Runs the real launcher as the package installs it (PREFIX/bin/nivra beside
# PREFIX/lib/nivra/nivra), with a home of its own, and checks the user's copy of the program:
# made at the first start, renewed when the installed program differs (an upgrade, also a
# downgrade), left alone when it does not, and the user's files beside it never touched.
#
#   launcher_test.sh LAUNCHER WORK_DIR
set -uo pipefail
launcher=$1
work=$2

rm -rf "$work"
mkdir -p "$work/usr/bin" "$work/usr/lib/nivra" "$work/home"
install -m 755 "$launcher" "$work/usr/bin/nivra"
installed=$work/usr/lib/nivra/nivra
export HOME=$work/home

failed=0
fail() { echo "FAILED: $*"; failed=1; }

# The installed program: a script that names its version, the path it runs from and its
# arguments.
install_version() {
  printf '#!/bin/sh\necho "%s $0 $*"\n' "$1" > "$installed"
  chmod 755 "$installed"
}
launch() { "$work/usr/bin/nivra" "$@" 2>&1; }
inode() { stat -c %i "$1"; }

# Without XDG_DATA_HOME the copy lives in ~/.local/share/nivra.
unset XDG_DATA_HOME
folder=$HOME/.local/share/nivra
install_version v1
out=$(launch --fullscreen "two words")
[ "$out" = "v1 $folder/nivra --fullscreen two words" ] ||
  fail "first start ran '$out', not v1 from $folder with its arguments"

# The user's data beside the copy: an upgrade keeps it byte for byte.
printf '[Main]\nCOM=/dev/ttyUSB0\n[Total]\nkm=12345\n' > "$folder/nivra.ini"
printf 'time,kind,km\n' > "$folder/history.csv"
cp "$folder/nivra.ini" "$work/ini.before"
cp "$folder/history.csv" "$work/history.before"

# A start with the installed program unchanged does not copy it again.
before=$(inode "$folder/nivra")
out=$(launch)
[ "$out" = "v1 $folder/nivra " ] || fail "unchanged start ran '$out'"
[ "$(inode "$folder/nivra")" = "$before" ] || fail "an unchanged program was copied again"

# Upgrades: a newer program, then one of the same size with other bytes and an older time
# (a downgrade): each replaces the copy at the next start.
for version in v2 v3; do
  install_version "$version"
  [ "$version" = v3 ] && touch -d '2001-01-01' "$installed"
  out=$(launch)
  [ "$out" = "$version $folder/nivra " ] || fail "after installing $version the start ran '$out'"
  cmp -s "$installed" "$folder/nivra" || fail "the copy is not $version"
  [ -x "$folder/nivra" ] || fail "the copy of $version is not executable"
done
cmp -s "$work/ini.before" "$folder/nivra.ini" || fail "an upgrade changed nivra.ini"
cmp -s "$work/history.before" "$folder/history.csv" || fail "an upgrade changed history.csv"
leftovers=$(find "$folder" -name '.nivra.*')
[ -z "$leftovers" ] || fail "temporary copies left behind: $leftovers"

# XDG_DATA_HOME, where set, holds the folder instead.
export XDG_DATA_HOME=$work/xdg
out=$(launch)
[ "$out" = "v3 $XDG_DATA_HOME/nivra/nivra " ] || fail "with XDG_DATA_HOME the start ran '$out'"

# An upgrade while the old copy is still running (a second start): the copy is replaced by a
# rename, so the busy executable is never written to. A real executable (sleep) is needed for
# the kernel to call the running file busy; appended bytes make a different file that still runs.
cp "$(command -v sleep)" "$installed"
"$work/usr/bin/nivra" 30 & running=$!
for _ in $(seq 300); do
  [ "$(readlink "/proc/$running/exe")" = "$XDG_DATA_HOME/nivra/nivra" ] && break
  sleep 0.1
done
[ "$(readlink "/proc/$running/exe")" = "$XDG_DATA_HOME/nivra/nivra" ] ||
  fail "the first copy of sleep never ran"
printf 'upgrade' >> "$installed"
launch 0 || fail "a start after an upgrade while the old copy runs failed"
cmp -s "$installed" "$XDG_DATA_HOME/nivra/nivra" || fail "the running copy was not replaced"
kill "$running" 2>/dev/null
wait "$running" 2>/dev/null

[ $failed -eq 0 ] && echo "launcher checks passed"
exit $failed
