#!/usr/bin/env bash
# Compile-checks the Windows-only runner files with the mingw-w64 cross compiler and links them,
# with the resources, into a small probe program, so a Windows build cannot break unseen.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cxx=x86_64-w64-mingw32-g++
windres=x86_64-w64-mingw32-windres
if ! command -v "$cxx" >/dev/null || ! command -v "$windres" >/dev/null; then
  echo "check_windows: $cxx not installed, skipped"
  exit 0
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# Through the compiler cache when there is one, several at once: about 90 s of compiles otherwise.
source "$root/scripts/ccache_env.sh"
compile=("$cxx")
if command -v ccache >/dev/null; then
  compile=(ccache "$cxx")
fi
running=()
# Starts a compile; with as many running as there are cores, waits for the oldest first.
spawn() {
  "${compile[@]}" "$@" &
  running+=($!)
  if ((${#running[@]} >= $(nproc))); then
    wait "${running[0]}"
    running=("${running[@]:1}")
  fi
}
# Waits for every compile started; the first that failed fails the script.
finish() {
  for pid in "${running[@]}"; do
    wait "$pid"
  done
  running=()
}

version=$(sed -n 's/^project(TrelkHelper VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
IFS=. read -r major minor patch <<<"$version"
flags=(-std=c++20 -Wall -Wextra -Werror -DUNICODE -D_UNICODE -I"$root/runner")

objects=()
for source in "$root"/runner/win/*.cpp; do
  object="$out/$(basename "${source%.cpp}").o"
  spawn "${flags[@]}" -c "$source" -o "$object"
  objects+=("$object")
done
"$windres" -I"$root/runner/win" -DTRELK_VERSION="\\\"$version\\\"" \
  -DTRELK_VERSION_NUMBERS="$major,$minor,$patch,0" "$root/runner/win/trelk_helper.rc" -O coff -o "$out/resources.o"

# Every entry of the shell interface must resolve against the Win32 libraries.
cat >"$out/probe.cpp" <<'PROBE'
#include "native_shell.h"
int main()
{
    nativeshell::attachConsole();
    nativeshell::initThread();
    const std::uint32_t pixels[32 * 32] = {};
    nativeshell::decorateWindow(0);
    (void)nativeshell::isColourChange(nullptr);
    nativeshell::setOverlay(0, pixels, 32, u"1");
    nativeshell::clearOverlay(0);
    nativeshell::flash(0);
    (void)nativeshell::holdProfile(u"C:\\Users\\u\\AppData\\Roaming\\Trelk\\Trelk Helper");
    nativeshell::yieldForeground();
    nativeshell::endThread();
}
PROBE
spawn "${flags[@]}" -c "$out/probe.cpp" -o "$out/probe.o"
finish
"$cxx" -mwindows -static "$out/probe.o" "${objects[@]}" "$out/resources.o" -o "$out/probe.exe" -lole32 -ldwmapi -luuid
echo "check_windows: runner/win compiles and links"

# The module's Windows cores, plain Win32 without Qt, are built and run under Wine by
# scripts/wine_checks.sh (a test of the test command); here they only have to compile on their own.
for source in cmd_line credential_protection_win process_tree_win registry_path_win system_code_page_win; do
  spawn -std=c++20 -Wall -Wextra -Werror -DUNICODE -D_UNICODE -I"$root/app" -c "$root/app/platform/$source.cpp" \
    -o "$out/$source.o"
done
finish
echo "check_windows: app/platform Win32 pieces compile"

# Every Windows platform file of the module, Qt ones included, is compiled for syntax and types
# against this machine's Qt headers with the Windows mkspec (Qt for Windows is not here to link).
qt=/usr/include/x86_64-linux-gnu/qt6
if [[ -d "$qt/QtCore" ]]; then
  for source in "$root"/app/platform/*_win.cpp; do
    spawn -std=gnu++20 -fcoroutines -fsyntax-only -Wall -Wextra -Werror -DUNICODE -D_UNICODE \
      -DQT_NO_KEYWORDS -DQT_USE_QSTRINGBUILDER -DQT_NO_CAST_FROM_BYTEARRAY -I"$root/app" \
      -isystem "$qt" -isystem "$qt/QtCore" -isystem "$qt/QtGui" -isystem "$qt/QtNetwork" -isystem "$qt/QtConcurrent" -isystem /usr/lib/x86_64-linux-gnu/qt6/mkspecs/win32-g++ \
      -isystem /usr/include/qcoro6 -isystem /usr/include/qcoro6/qcoro "$source"
  done
  finish
  echo "check_windows: app/platform/*_win.cpp compile"
fi
