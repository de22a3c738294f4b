#!/usr/bin/env bash
# Installs what is needed, builds the program, dbftool, the installation folder
# and the desktop files in build/ (or $LUMIVEL_BUILD_DIR), and makes the Debian
# package there: build/lumivel_<version>_amd64.deb. Prints its path.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/deps.sh"
build="${LUMIVEL_BUILD_DIR:-$here/build}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel "${LUMIVEL_JOBS:-$(nproc)}" \
  --target lumivel dbftool lumivel_installation lumivel_desktop_files
rm -f "$build"/lumivel_*.deb
(cd "$build" && cpack -G DEB >"$build/cpack.log" 2>&1) || { cat "$build/cpack.log"; exit 1; }
ls "$build"/lumivel_*_amd64.deb
