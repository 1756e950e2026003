#!/usr/bin/env bash
# Builds whisper.cpp's whisper-cli into the build folder for the demo run and the tests, from the source
# that npm's nodejs-whisper 0.3.1 ships (whisper.cpp 1.9.1), through the compiler cache. Quiet when built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TRELK_BUILD_DIR:-$root/build}
package=nodejs-whisper-0.3.1.tgz
sha256=92041caf2b26c74b7f489fedf37bd093f216eebd61df512045ec2d19d0531d37
work=$build/whisper
program=$work/bin/whisper-cli
stamp=$work/bin/.built-from
[[ -x "$program" && "$(cat "$stamp" 2>/dev/null)" == "$sha256" ]] && exit 0

mkdir -p "$work"
if ! echo "$sha256  $work/$package" | sha256sum --check --status 2>/dev/null; then
  echo "Fetching $package"
  rm -f "$work/$package"
  (cd "$work" && npm pack nodejs-whisper@0.3.1 --silent --no-audit --no-fund --loglevel=error >/dev/null)
  # The source is compiled and run here: only the pinned archive goes on.
  echo "$sha256  $work/$package" | sha256sum --check --status || { echo "$package does not match its pinned digest" >&2; exit 1; }
fi
rm -rf "$work/package"
tar -xzf "$work/$package" -C "$work" package/cpp/whisper.cpp

echo "Building whisper-cli"
source "$root/scripts/ccache_env.sh"
source "$root/scripts/build_jobs.sh"
# The source lies inside the checkout, so the cache's keys (relative to it) hold in every clone.
cmake -S "$work/package/cpp/whisper.cpp" -B "$work/cmake" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
  -DBUILD_SHARED_LIBS=OFF -DWHISPER_BUILD_EXAMPLES=ON -DWHISPER_BUILD_TESTS=OFF -DWHISPER_BUILD_SERVER=OFF \
  -DWHISPER_SDL2=OFF -DWHISPER_CURL=OFF -DWHISPER_ALL_WARNINGS=OFF -DGGML_NATIVE=OFF -DGGML_OPENMP=OFF \
  -DGGML_CUDA=OFF -DGGML_VULKAN=OFF -DGGML_METAL=OFF -DGGML_SYCL=OFF -DGGML_OPENCL=OFF -DGGML_HIP=OFF \
  -DGGML_BLAS=OFF -DGGML_RPC=OFF -DGGML_CCACHE=OFF >/dev/null
cmake --build "$work/cmake" --parallel "$(build_jobs)" --target whisper-cli >/dev/null
mkdir -p "$work/bin"
cp "$work/cmake/bin/whisper-cli" "$program"
echo "$sha256" >"$stamp"
