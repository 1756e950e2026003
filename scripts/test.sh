#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; then again built with the sanitizers.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TRELK_BUILD_DIR:-$root/build}

bash "$root/scripts/build.sh"
if [[ -f "$root/scripts/check_windows.sh" ]]; then
  bash "$root/scripts/check_windows.sh"
fi
export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" "$@"
# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer (about a minute of tests
# after the build on an 8-core machine).
bash "$root/scripts/sanitize.sh" "$@"
