#!/usr/bin/env bash
# Builds the targets that compile every header and every test file alone (tests/headers/extra.cmake); a
# file that does not include what it uses fails here with the compiler's words.
set -euo pipefail
build=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/ccache_env.sh"
# Two compiles beside the other tests on a small machine; on a larger one as many as it has cores while
# its load stays under that (the build tool holds new compiles back above it), so that the check takes
# the whole machine once the other tests are done. The load is the whole machine's: on one shared with
# other work the check may keep to a single compile.
cores=$(nproc)
if [[ -n ${TRELK_JOBS:-} ]]; then
  cmake --build "$build" --target header_check test_source_check --parallel "$TRELK_JOBS"
elif ((cores <= 2)); then
  cmake --build "$build" --target header_check test_source_check --parallel 2
else
  cmake --build "$build" --target header_check test_source_check --parallel "$cores" -- -l "$cores"
fi
echo "headers_alone: every header and test file compiles on its own"
