#!/usr/bin/env bash
# The long crash sweep of the table store, for a release: the edit, append
# and whole-table loops run four times longer over a larger table, each one
# killed (and then starved of disk space, and then cut off by a simulated
# power cut of each of the three kinds) at every write it makes. CI runs the
# short form as part of the tests (crash_sweep_test), one kind of power cut
# per point. Prints the counts.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${LUMIVEL_BUILD_DIR:-$here/build}"
if [ ! -d "$build" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target crash_sweep_test
LUMIVEL_CRASH_SWEEP=long "$build/tests/xbase/crash_sweep_test" "$@"
