#!/usr/bin/env bash
# Makes the Debian package (scripts/package.sh) and installs it with apt-get,
# using sudo when not run as root. Lumivel is then in the desktop's menu, and
# `lumivel` starts it.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
deb="$("$here/scripts/package.sh" | tail -1)"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "$deb"
echo "installed $(basename "$deb")"
