#!/usr/bin/env bash
# Configures and builds everything into build/ (or $TRELK_BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TRELK_BUILD_DIR:-$root/build}

bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${TRELK_BUILD_TYPE:-Release}" >/dev/null
# CMake's autogen does not rerun when a source file joins a target; make it rerun when the target's list changed.
find "$build" -path '*/CMakeFiles/*_autogen.dir/AutogenInfo.json' | while read -r info; do
  target=$(basename "$(dirname "$info")" .dir)
  stamp="$(dirname "$(dirname "$(dirname "$info")")")/$target/timestamp"
  if [[ -f "$stamp" && "$info" -nt "$stamp" ]]; then rm -f "$stamp"; fi
done
cmake --build "$build" --parallel "$(nproc)"
