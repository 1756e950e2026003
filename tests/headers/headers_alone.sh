#!/usr/bin/env bash
# Builds the target that compiles every header alone (tests/headers/extra.cmake); a header that does not
# include what it uses fails here with the compiler's words.
set -euo pipefail
build=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/ccache_env.sh"
cmake --build "$build" --target header_check --parallel "${TRELK_JOBS:-2}"
echo "headers_alone: every header compiles on its own"
