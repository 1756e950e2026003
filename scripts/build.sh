#!/usr/bin/env bash
# Configures and builds everything into build/ (or $TRELK_BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TRELK_BUILD_DIR:-$root/build}

bash "$root/scripts/setup.sh"
source "$root/scripts/ccache_env.sh"
source "$root/scripts/build_jobs.sh"
# Resource files carry their file times; one fixed time makes the generated sources alike in every clone.
export QT_RCC_SOURCE_DATE_OVERRIDE=${QT_RCC_SOURCE_DATE_OVERRIDE:-1}
# Warnings fail the build here, so none creeps in unseen.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${TRELK_BUILD_TYPE:-Release}" \
  -DTRELK_WARNINGS_AS_ERRORS=ON "$@" >/dev/null
# TRELK_TARGETS names what to build (all of it by default).
read -r -a targets <<<"${TRELK_TARGETS:-all}"
# As many compiles as the cores and the free memory allow (TRELK_JOBS overrides, say for several builds
# sharing a machine).
cmake --build "$build" --parallel "$(build_jobs)" --target "${targets[@]}"
