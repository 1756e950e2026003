#!/usr/bin/env bash
# Writes app/start_up_order.txt: the module's functions that a signed-out start runs, those up to the
# first frame first, then those of the start-up steps after it. The shipped module's link places them
# side by side (app/CMakeLists.txt), so the login screen maps in a few pages of code instead of a page
# for every few functions. Run it after a build (needs valgrind): scripts/start_up_order.sh [build dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${TRELK_BUILD_DIR:-$root/build}}
runner=$build/bin/trelk_helper
# The steps after the first frame, slowed down by the tool, have run by then.
settle=${TRELK_ORDER_SETTLE:-60}
command -v valgrind >/dev/null || { echo "valgrind is needed" >&2; exit 1; }
[[ -x $runner ]] || { echo "no runner in $build; build first" >&2; exit 1; }

work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
# A profile of its own, signed out, every address on a closed port: what bench_start_up starts.
mkdir -p "$work/config/Trelk"
printf '[General]\nserver_url=http://127.0.0.1:1\nbench_url=http://127.0.0.1:1\n' >"$work/config/Trelk/Trelk Helper.conf"
closed=http://127.0.0.1:1
env HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" \
  DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" http_proxy=$closed https_proxy=$closed \
  HTTP_PROXY=$closed HTTPS_PROXY=$closed no_proxy=127.0.0.1 QT_QPA_PLATFORM=offscreen \
  QT_LOGGING_RULES=trelk.startup.info=true \
  valgrind --tool=callgrind --demangle=no --dump-instr=no --callgrind-out-file="$work/calls.%p" \
  "$runner" 2>"$work/said" &
pid=$!

until grep -q "first frame" "$work/said"; do
  kill -0 "$pid" 2>/dev/null || { cat "$work/said" >&2; exit 1; }
  sleep 0.5
done
callgrind_control --dump=frame "$pid" >/dev/null 2>&1
sleep "$settle"
callgrind_control --dump=settled "$pid" >/dev/null 2>&1
kill "$pid"
wait "$pid" 2>/dev/null || true

# The module's functions of each part, the first part's first, each name once; sorted within a part,
# so that a new list differs from the old one by what the start runs; a bare address has no name to place.
for part in 1 2; do
  callgrind_annotate --threshold=100 --inclusive=no "$work"/calls.*."$part" |
    sed -n 's/^ *[0-9,]* .*:\([^ ]*\) \[.*\/libapp\.so\]$/\1/p' | grep -v '^0x' | LC_ALL=C sort -u
done | awk '!seen[$0]++' >"$root/app/start_up_order.txt"
echo "$(wc -l <"$root/app/start_up_order.txt") functions in app/start_up_order.txt"
