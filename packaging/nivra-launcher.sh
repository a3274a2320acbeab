#!/bin/sh
# Starts the trip computer from a folder of the user's own. The program keeps nivra.ini (its
# settings and trip counters) beside its executable, and the installed program's folder is not
# writable by a user, so the installed executable is copied into
# ${XDG_DATA_HOME:-~/.local/share}/nivra and run from there. The copy is renewed whenever it
# differs from the installed program (an upgrade or a downgrade), by a rename, so a copy still
# running is never written to; nivra.ini and the history in that folder are never touched. The
# folder is the user's: purging the package leaves it, copy included.
set -eu

here=$(dirname "$(readlink -f "$0")")
installed="$here/../lib/nivra/nivra"
folder="${XDG_DATA_HOME:-$HOME/.local/share}/nivra"

mkdir -p "$folder"
if ! cmp -s "$installed" "$folder/nivra"; then
  copy=$(mktemp "$folder/.nivra.XXXXXX")
  trap 'rm -f "$copy"' EXIT
  cp "$installed" "$copy"
  chmod 755 "$copy"
  mv -f "$copy" "$folder/nivra"
fi
exec "$folder/nivra" "$@"
