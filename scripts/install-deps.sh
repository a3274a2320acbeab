#!/usr/bin/env bash
# Installs everything the build, the tests and the demo need, from Debian's packages only.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev libxcb1-dev
  fonts-liberation fontconfig
  xvfb xauth x11-apps imagemagick xdotool
  qt6-wayland weston
  dbus python3 python3-dbus python3-dbusmock python3-gi
  procps locales
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The display follows the user's decimal separator; its tests run under ru_RU.UTF-8 too.
if ! locale -a 2>/dev/null | grep -x 'ru_RU\.utf8' >/dev/null; then
  grep -x 'ru_RU.UTF-8 UTF-8' /etc/locale.gen >/dev/null 2>&1 ||
    echo 'ru_RU.UTF-8 UTF-8' | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
  "${sudo_cmd[@]}" locale-gen >/dev/null
fi
