#!/usr/bin/env bash
# Builds the table store, its tests and dbftool as a Debug build (assertions
# on) in build-asserts/ (or $LUMIVEL_ASSERT_BUILD_DIR) and runs those tests.
# The store's invariants are checked by assert(); the release build of
# scripts/test.sh compiles them out.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${LUMIVEL_ASSERT_BUILD_DIR:-$here/build-asserts}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DLUMIVEL_GUI=OFF -DLUMIVEL_BENCH=OFF -DLUMIVEL_FUZZ=OFF -DLUMIVEL_TESTS=ON >/dev/null
cmake --build "$build" --parallel "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 900
