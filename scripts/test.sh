#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test against the plain module, and every test of the
# logic (all but those of widgets alone) once more against the module whose core, services and screen
# states are built with AddressSanitizer and UndefinedBehaviorSanitizer (the "_san" programs).
# Arguments go to ctest (say -L plain for the plain run only).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TRELK_BUILD_DIR:-$root/build}

bash "$root/scripts/build.sh" -DTRELK_SANITIZE=ON
if [[ -f "$root/scripts/check_windows.sh" ]]; then
  bash "$root/scripts/check_windows.sh"
fi
export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" "$@"
