#!/usr/bin/env bash
# Builds the libFuzzer harnesses of the table readers with clang in fuzz-build/
# and runs each for a short bounded time. Exits non-zero when one crashes,
# hangs, leaks or runs out of memory; the input that did it is copied to
# fuzz/crashes/ and the sanitizer report is in fuzz-build/logs/.
#   LUMIVEL_FUZZ_SECONDS  time per target (default 20)
#   LUMIVEL_FUZZ_BUILD_DIR  build folder (default fuzz-build)
#   LUMIVEL_FUZZ_RUNS  under CI: inputs per target (default 1500), with a fixed
#     seed and a fresh corpus, so that a CI run replays the same inputs every
#     time (bounded by the time above too); exploring is for developers' runs.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${LUMIVEL_FUZZ_BUILD_DIR:-$here/fuzz-build}"
seconds="${LUMIVEL_FUZZ_SECONDS:-20}"
fixtures="$here/tests/fixtures/outside-engine"
targets=(fuzz_dbf fuzz_fpt fuzz_cdx)

mkdir -p "$build/logs" "$build/artifacts"
# Optimised, with the store's assertions kept (no -DNDEBUG): a fuzz input that
# breaks an invariant fails here even when the store would carry on.
if ! { CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
         -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g" \
         -DLUMIVEL_GUI=OFF -DLUMIVEL_TESTS=OFF -DLUMIVEL_BENCH=OFF -DLUMIVEL_FUZZ=ON &&
       cmake --build "$build" --target "${targets[@]}" fuzz_seed; } >"$build/logs/build.log" 2>&1; then
  tail -40 "$build/logs/build.log"
  echo "fuzz: FAILED to build the harnesses (see $build/logs/build.log)"
  exit 1
fi

# Seeds: the outside engine's files, and the same table rewritten by us.
seeds="$build/seeds"
rm -rf "$seeds"
mkdir -p "$seeds"
"$build/fuzz/fuzz_seed" "$fixtures/types.dbf" "$seeds/ours"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

failed=0
for t in "${targets[@]}"; do
  ext="${t#fuzz_}"
  corpus="$build/corpus/$t"
  seed="$seeds/$t"
  mkdir -p "$corpus" "$seed"
  # Seeds that match the base table (types): the fixture's own file and, for the
  # memo file and the index, the same data written by us.
  cp "$fixtures/types.$ext" "$seed"/
  [ "$ext" = dbf ] || cp "$seeds/ours/ours.$ext" "$seed"/
  log="$build/logs/$t.log"

  # Reproducers found earlier must stay fixed.
  known=()
  for f in "$here"/fuzz/crashes/"$t"-*; do [ -f "$f" ] && known+=("$f"); done
  if [ ${#known[@]} -gt 0 ]; then
    if ! "$build/fuzz/$t" -rss_limit_mb=2048 -timeout=5 "${known[@]}" >"$build/logs/$t.known.log" 2>&1; then
      which="$(grep -o 'Running: .*' "$build/logs/$t.known.log" | tail -1 | sed 's/Running: //')"
      echo "$t: FAILED: saved reproducer ${which#$here/} still fails (see $build/logs/$t.known.log)"
      grep -m1 -E "ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error|fuzz: .* does not end" \
        "$build/logs/$t.known.log" || true
      failed=1
      continue
    fi
  fi

  explore=()
  if [ -n "${CI:-}" ]; then
    rm -rf "$corpus"
    mkdir -p "$corpus"
    explore=(-seed=1 -runs="${LUMIVEL_FUZZ_RUNS:-1500}")
  fi
  set +e
  "$build/fuzz/$t" "${explore[@]}" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=5 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$t-" "$corpus" "$seed" >"$log" 2>&1
  rc=$?
  set -e
  runs="$(grep -o 'Done [0-9]* runs' "$log" | grep -o '[0-9]*' || true)"
  if [ $rc -eq 0 ]; then
    echo "$t: ok, ${runs:-?} runs in ${seconds}s, corpus $(ls "$corpus" | wc -l) inputs"
  else
    failed=1
    artifact="$(grep -o "Test unit written to [^ ]*" "$log" | tail -1 | sed 's/Test unit written to //')"
    if [ -n "$artifact" ] && [ -f "$artifact" ]; then
      kind="$(basename "$artifact" | sed "s/^$t-//; s/-.*//")"
      saved="$here/fuzz/crashes/$t-$kind-$(sha1sum "$artifact" | cut -c1-12)"
      cp "$artifact" "$saved"
      echo "$t: FAILED ($kind), reproducer ${saved#$here/}, report $log"
    else
      echo "$t: FAILED (exit $rc), report $log"
    fi
    grep -m1 -E "ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error|fuzz: .* does not end" "$log" || true
  fi
done
exit $failed
