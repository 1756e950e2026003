#!/usr/bin/env bash
# Installs what is missing, builds, starts the local demo platform and opens the program against it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TRELK_BUILD_DIR:-$root/build}

bash "$root/scripts/build.sh"
"$build/bin/trelk_helper" "$@"
