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
# Much of a test's time is spent waiting on the processes and timers it drives, so a small machine runs
# two tests per core: four at a time on two cores finish the suite in about 450 s instead of 800. A larger
# one keeps to one per core, where more at once only crowds the tests that time their paints.
cores=$(nproc)
jobs=$cores
if ((cores <= 4)); then
  jobs=$((cores * 2))
fi
ctest --output-on-failure --parallel "$jobs" "$@"
