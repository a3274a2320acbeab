#!/usr/bin/env bash
# Builds the Debian package from a build folder with cpack and checks it as Debian would: lintian
# reports no error and no warning, the desktop entry validates, and the manual pages, copyright,
# changelog, the recommended Wayland plugin, the suggested kiosk compositor and the kiosk unit
# are in it.
#
#   package_test.sh BUILD_DIR WORK_DIR      (CPACK, LINTIAN, DESKTOP_FILE_VALIDATE: the tools)
set -uo pipefail
build=$1
work=$2
cpack=${CPACK:-cpack}
lintian=${LINTIAN:-lintian}
validate=${DESKTOP_FILE_VALIDATE:-desktop-file-validate}

rm -rf "$work"
mkdir -p "$work"
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work" > "$work/cpack.log" 2>&1; then
  echo "cpack failed:"; cat "$work/cpack.log"; exit 1
fi
debs=("$work"/nivra_*.deb)
[ -f "${debs[0]}" ] || { echo "cpack made no nivra_*.deb:"; cat "$work/cpack.log"; exit 1; }
deb=${debs[0]}
echo "package: $deb"

failed=0
fail() { echo "FAILED: $*"; failed=1; }

# Errors and warnings both fail; the infos the README lists are expected.
"$lintian" --fail-on error,warning "$deb" > "$work/lintian.log" 2>&1 ||
  fail "lintian: $(grep -E '^[EW]: ' "$work/lintian.log" || cat "$work/lintian.log")"

dpkg-deb -x "$deb" "$work/root"
"$validate" "$work/root/usr/share/applications/nivra.desktop" ||
  fail "desktop-file-validate usr/share/applications/nivra.desktop"

contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for path in ./usr/share/man/man1/nivra.1.gz ./usr/share/man/man1/ecu-sim.1.gz \
    ./usr/share/doc/nivra/copyright ./usr/share/doc/nivra/changelog.gz ./usr/bin/nivra \
    ./usr/lib/nivra/nivra ./usr/lib/nivra/ecu-sim ./usr/share/nivra/drive-cycles/udds.csv \
    ./usr/bin/nivra-history ./usr/share/man/man1/nivra-history.1.gz \
    './usr/lib/systemd/system/nivra-kiosk@.service'; do
  grep -qxF "$path" <<< "$contents" || fail "not in the package: $path"
done
head -n 1 "$work/root/usr/share/doc/nivra/copyright" 2>/dev/null |
  grep -qxF 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright is not in the machine-readable format"
recommends=$(dpkg-deb -f "$deb" Recommends)
[[ ", $recommends," == *", qt6-wayland,"* ]] || fail "Recommends '$recommends' lacks qt6-wayland"
suggests=$(dpkg-deb -f "$deb" Suggests)
[[ ", $suggests," == *", cage,"* ]] || fail "Suggests '$suggests' lacks cage"
# The kiosk unit is off until the administrator enables it: no script of the package enables it.
dpkg-deb -e "$deb" "$work/control"
if grep -qs systemctl "$work/control"/*; then fail "a maintainer script calls systemctl"; fi

[ $failed -eq 0 ] && echo "package checks passed"
exit $failed
