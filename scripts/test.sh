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
# Twice as many tests as cores: much of a test's time is spent waiting on the processes, sockets and
# timers it drives, so on two cores two tests at a time kept them 63 % busy, four 83 %
# (docs/ci-measurements.md). Stall bounds count only the time a thread had a core (tests/support/ui_stall.h).
ctest --output-on-failure --parallel "$((2 * $(nproc)))" "$@"
