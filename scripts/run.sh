#!/usr/bin/env bash
# Installs what is needed, builds the program and its installation folder (no
# tests or benchmarks), and starts it on its default local data folder.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/deps.sh"
build="${LUMIVEL_BUILD_DIR:-$here/build}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --parallel "$(nproc)" --target lumivel lumivel_installation
exec "$build/src/app/lumivel" "$@"
