#!/usr/bin/env bash
# Cross-builds the table store, dbftool and the store's tests for Windows x64
# with Debian's mingw-w64 (cmake/mingw-w64-x86_64.cmake) in build-win/ (or
# $LUMIVEL_WIN_BUILD_DIR) and runs the tests under Wine, in a Wine prefix of
# the build's own. scripts/deps.sh installs the cross compiler, Wine and
# GoogleTest's sources.
#   LUMIVEL_JOBS  parallel compile and test jobs (default: all processors)
#   LUMIVEL_CRASH_SWEEP_STRIDE  the crash sweep stops at one write point in
#                 this many (default 4: each stop starts a process, which
#                 costs much more under Wine than a fork on Linux; 1: all)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${LUMIVEL_WIN_BUILD_DIR:-$here/build-win}"
jobs="${LUMIVEL_JOBS:-$(nproc)}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMIVEL_GUI=OFF -DLUMIVEL_BENCH=OFF -DLUMIVEL_FUZZ=OFF \
  -DLUMIVEL_TESTS=ON >/dev/null
cmake --build "$build" --parallel "$jobs"
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The prefix is made once, before the tests start many programs at once.
/usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1 || true
/usr/lib/wine/wineserver -w || true
export LUMIVEL_CRASH_SWEEP_STRIDE="${LUMIVEL_CRASH_SWEEP_STRIDE:-4}"
rc=0
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 900 || rc=$?
/usr/lib/wine/wineserver -k || true
exit $rc
