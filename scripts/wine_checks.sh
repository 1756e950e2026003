#!/usr/bin/env bash
# Builds the Win32 checks (tests/win32) with mingw-w64 from the Windows cores of the platform layer and
# the runner's Win32 files, and runs them under Wine: quiet, no display. The prefix (about 700 MB) is
# made once per machine in the user's cache folder, outside any checkout, and used by one run at a time. Exit 77 (skipped) only where mingw-w64 or wine64 is not installed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-${TRELK_BUILD_DIR:-$root/build}/win32}
cxx=x86_64-w64-mingw32-g++
wine=$(command -v wine64 || true)
[[ -n "$wine" ]] || wine=/usr/lib/wine/wine64
if ! command -v "$cxx" >/dev/null; then
  echo "win32 checks skipped: $cxx is not installed (scripts/setup.sh installs it)"
  exit 77
fi
if [[ ! -x "$wine" ]]; then
  echo "win32 checks skipped: wine64 is not installed (scripts/setup.sh installs it)"
  exit 77
fi
mkdir -p "$out"
launcher=()
source "$root/scripts/ccache_env.sh"
command -v ccache >/dev/null && launcher=(ccache)
flags=(-std=c++20 -O1 -Wall -Wextra -Werror -DUNICODE -D_UNICODE -I"$root/app" -I"$root/runner" -I"$root/tests/support")
libraries=(-static -lws2_32 -lcrypt32 -lole32 -ldwmapi -luuid -lshell32 -lgdi32 -luser32 -ladvapi32)

sources=("$root/tests/win32/win32_checks.cpp" "$root/app/platform/cmd_line.cpp"
  "$root/app/platform/credential_protection_win.cpp" "$root/app/platform/process_tree_win.cpp"
  "$root/app/platform/registry_path_win.cpp" "$root/app/platform/listen_probe_win.cpp" "$root/runner/win/native_shell_win.cpp")
# Compiled side by side, through the compiler cache.
pids=()
for source in "${sources[@]}" "$root/tests/win32/echo_args.cpp"; do
  "${launcher[@]}" "$cxx" "${flags[@]}" -c "$source" -o "$out/$(basename "${source%.cpp}").o" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
objects=()
for source in "${sources[@]}"; do objects+=("$out/$(basename "${source%.cpp}").o"); done
"$cxx" "${objects[@]}" -o "$out/win32_checks.exe" "${libraries[@]}"
"$cxx" "$out/echo_args.o" -o "$out/echo_args.exe" "${libraries[@]}"

cache=${TRELK_WINE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/trelk-helper}
mkdir -p "$cache"
exec 9>"$cache/wine.lock"
flock 9
export WINEPREFIX="$cache/wine-prefix" WINEDEBUG=-all WINEARCH=win64
# No Mono or Gecko installers, no menu entries, and no window on any display.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
wineserver="$(dirname "$(readlink -f "$wine")")/wineserver"
trap '"$wineserver" -k 2>/dev/null || true' EXIT
if [[ ! -f "$WINEPREFIX/.trelk-ready" ]]; then
  rm -rf "$WINEPREFIX"
  "$wine" wineboot -i >/dev/null 2>&1
  "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  "$wineserver" -w
  touch "$WINEPREFIX/.trelk-ready"
fi
"$wine" "$out/win32_checks.exe"
