#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test (CTest), then a short bounded fuzz run.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/deps.sh"
"$here/scripts/build.sh"
build="${LUMIVEL_BUILD_DIR:-$here/build}"
export QT_QPA_PLATFORM=offscreen
# GStreamer's plug-in registry made once, before the media tests start many
# players at once: on a fresh machine each would otherwise scan every plug-in.
gst-inspect-1.0 >/dev/null 2>&1 || true
log="$build/ctest-summary.log"
set +e
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 900 | tee "$log"
rc=${PIPESTATUS[0]}
set -e
fuzz_rc=0
if [ -x "$here/scripts/fuzz.sh" ]; then
  "$here/scripts/fuzz.sh" || fuzz_rc=$?
fi
# One closing line for the whole run: the CTest counts.
summary="$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1 || true)"
if [ -n "$summary" ]; then
  failed="$(sed -E 's/.* ([0-9]+) tests? failed out of.*/\1/' <<<"$summary")"
  total="$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")"
  echo "ctest: $((total - failed)) passed, $failed failed"
fi
[ "$rc" -eq 0 ] || exit "$rc"
exit "$fuzz_rc"
