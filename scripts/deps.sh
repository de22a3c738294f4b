#!/usr/bin/env bash
# Installs every Debian 12 package the program, its tests and benchmarks need.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-svg-dev qt6-multimedia-dev qt6-tools-dev qt6-charts-dev libqt6opengl6-dev libqt6svg6
  qt6-image-formats-plugins
  libzip-dev libhunspell-dev hunspell-en-us wamerican
  libgtest-dev libgmock-dev libbenchmark-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-tools
  gstreamer1.0-libav gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly
  xvfb xauth imagemagick poppler-utils xdg-utils
  python3 python3-dbf python3-dbfread libdbd-xbase-perl
  clang libclang-rt-14-dev
  file desktop-file-utils appstream lintian
  g++-mingw-w64-x86-64-posix wine64 googletest
  locales
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# The number tests run under a decimal-comma locale as well.
if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO localedef -i de_DE -c -f UTF-8 de_DE.UTF-8
fi
