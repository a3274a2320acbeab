#!/usr/bin/env bash
# Installs everything the build, the tests and the demo need, from Debian's packages only.
# Safe to run again: apt-get skips what is already there.
#
#   install-deps.sh           everything
#   install-deps.sh --car     only what the car build (-DNIVRA_WITH_TESTS=OFF) and cpack need;
#                             installing the package brings the fonts and the Wayland plugin
set -euo pipefail

car_packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev libxcb1-dev
  file
)
packages=(
  build-essential cmake ninja-build pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev libxcb1-dev
  fonts-liberation fontconfig
  xvfb xauth x11-apps x11-xserver-utils imagemagick xdotool
  qt6-wayland weston
  cage xwayland grim systemd
  dbus python3 python3-dbus python3-dbusmock python3-gi
  procps locales time valgrind
  file lintian desktop-file-utils
)

car=0
case ${1:-} in
  "") ;;
  --car) car=1; packages=("${car_packages[@]}") ;;
  *) echo "install-deps.sh: unknown option '$1' (--car installs only what the car build needs)" >&2
     exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# Not root: sudo does the installing; without it, say what to do once and stop.
no_sudo() {
  echo "install-deps.sh: installing needs root and sudo is not installed: run it as root" \
    "(su -c 'bash scripts/install-deps.sh'), or install sudo first." >&2
  exit 1
}
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null; then sudo_cmd=(sudo); else sudo_cmd=(no_sudo); fi
fi
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The display follows the user's decimal separator; its tests run under ru_RU.UTF-8 too.
if [ $car -eq 0 ] && ! locale -a 2>/dev/null | grep -x 'ru_RU\.utf8' >/dev/null; then
  grep -x 'ru_RU.UTF-8 UTF-8' /etc/locale.gen >/dev/null 2>&1 ||
    echo 'ru_RU.UTF-8 UTF-8' | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
  "${sudo_cmd[@]}" locale-gen >/dev/null
fi
