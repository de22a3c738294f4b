#!/usr/bin/env bash
# Installs what is needed, builds, and starts the program on its default local data folder.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/deps.sh"
"$here/scripts/build.sh"
build="${LUMIVEL_BUILD_DIR:-$here/build}"
exec "$build/src/app/lumivel" "$@"
