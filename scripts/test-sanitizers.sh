#!/usr/bin/env bash
# Builds the whole project (program, tests, benchmarks) as a Debug build with
# AddressSanitizer and UndefinedBehaviorSanitizer in build-sanitize/ (or
# $LUMIVEL_SANITIZE_BUILD_DIR) and runs every test under them. The first
# report of either stops the test that made it, and the run fails.
#   LUMIVEL_JOBS  parallel compile and test jobs (default: all processors)
#
# Leaks: the table store's and dbftool's tests (GoogleTest, named Suite.Case)
# run with leak detection; the Qt tests without it, because Qt Charts, Qt
# Multimedia, PulseAudio and GLib keep allocations to the end of the process,
# a program that quits through "Close Vantora Completely" ends with exit(), and
# LeakSanitizer's tracer itself crashes on the Qt installation generator here.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${LUMIVEL_SANITIZE_BUILD_DIR:-$here/build-sanitize}"
jobs="${LUMIVEL_JOBS:-$(nproc)}"
sanitizers="-fsanitize=address,undefined"
# Line tables (-g1) are all a report needs, at a third of the disk of -g.
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DCMAKE_C_FLAGS="$sanitizers -fno-omit-frame-pointer" -DCMAKE_CXX_FLAGS="$sanitizers -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="$sanitizers" -DCMAKE_SHARED_LINKER_FLAGS="$sanitizers" \
  -DLUMIVEL_FUZZ=OFF >/dev/null
asan="halt_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# The build runs the installation generator, which is sanitized as well.
ASAN_OPTIONS="$asan:detect_leaks=0" cmake --build "$build" --parallel "$jobs"
export QT_QPA_PLATFORM=offscreen
# GStreamer's plug-in registry made once, before the media tests start many
# players at once: on a fresh machine each would otherwise scan every plug-in.
gst-inspect-1.0 >/dev/null 2>&1 || true
rc=0
ASAN_OPTIONS="$asan:detect_leaks=1" ctest --test-dir "$build" -R '\.' --output-on-failure -j "$jobs" --timeout 900 || rc=1
ASAN_OPTIONS="$asan:detect_leaks=0" ctest --test-dir "$build" -E '\.' --output-on-failure -j "$jobs" --timeout 900 || rc=1
exit $rc
