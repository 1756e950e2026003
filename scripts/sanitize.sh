#!/usr/bin/env bash
# Builds the module's logic (core, services, the screens' states), the channel and the runner once more
# with AddressSanitizer and UndefinedBehaviorSanitizer (the "_san" targets, in build/bin-san) and runs the
# tests of the logic against them; any finding fails its test. Arguments go to ctest. scripts/test.sh runs these with the rest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TRELK_BUILD_DIR:-$root/build}

bash "$root/scripts/build.sh" -DTRELK_SANITIZE=ON
export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" -L '^san$' "$@"
