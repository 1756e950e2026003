#!/usr/bin/env bash
# Configures and builds everything into build/ (or $TRELK_BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TRELK_BUILD_DIR:-$root/build}

bash "$root/scripts/setup.sh"
# Warnings fail the build here, so none creeps in unseen.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${TRELK_BUILD_TYPE:-Release}" \
  -DTRELK_WARNINGS_AS_ERRORS=ON "$@" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
