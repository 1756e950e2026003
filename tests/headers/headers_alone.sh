#!/usr/bin/env bash
# Builds the targets that compile every header and every test file alone (tests/headers/extra.cmake); a
# file that does not include what it uses fails here with the compiler's words.
set -euo pipefail
build=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/ccache_env.sh"
# As many compiles as there are cores while the machine is otherwise idle, fewer while the other tests
# run beside this one (the build tool holds new compiles back while the load is above the core count).
if [[ -n ${TRELK_JOBS:-} ]]; then
  cmake --build "$build" --target header_check test_source_check --parallel "$TRELK_JOBS"
else
  cmake --build "$build" --target header_check test_source_check --parallel "$(nproc)" -- -l "$(nproc)"
fi
echo "headers_alone: every header and test file compiles on its own"
