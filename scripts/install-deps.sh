#!/usr/bin/env bash
# Installs the Debian packages the project needs, when any is missing.
# Usage: scripts/install-deps.sh [build|test]
set -euo pipefail
what=${1:-test}

packages=(cmake ninja-build pkg-config g++ nlohmann-json3-dev libbrotli-dev libre2-dev libidn2-dev
  libglib2.0-dev libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev)
if [ "$what" = test ]; then
  packages+=(libgtest-dev libbenchmark-dev clang-19 libclang-rt-19-dev nodejs
    xvfb openbox wmctrl xdotool x11-utils x11-xserver-utils imagemagick dbus python3 python3-gi
    gir1.2-glib-2.0 webkit2gtk-driver)
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
