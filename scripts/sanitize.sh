#!/usr/bin/env bash
# Builds the module and the tests with AddressSanitizer and UndefinedBehaviorSanitizer into build-san/
# (or $TRELK_SANITIZE_DIR) and runs the tests there; any finding fails its test. Arguments go to ctest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TRELK_SANITIZE_DIR:-$root/build-san}

# -O1 keeps the sanitized build quick to compile and its stacks readable.
TRELK_BUILD_DIR=$build bash "$root/scripts/build.sh" -DTRELK_SANITIZE=ON -DTRELK_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG"
export QT_QPA_PLATFORM=offscreen
# No leak check: coroutines still suspended when a program ends (a late task past its time limit,
# a timer that never fired) are never freed, by design, and would be the only reports.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$build"
# The Win32 checks build with mingw-w64 and run under Wine; the sanitizers have nothing to add there.
ctest --output-on-failure --parallel "$(nproc)" -E '^test_win32_wine$' "$@"
