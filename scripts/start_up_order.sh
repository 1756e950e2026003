#!/usr/bin/env bash
# Writes app/start_up_order.txt: the module's functions that a start runs, signed out (the login screen)
# and signed in (one project tab, the demo platform answering), those up to the first frame first, then
# those of the start-up steps after it. The shipped module's link places them side by side
# (app/CMakeLists.txt), so a start maps in a few pages of code instead of a page for every few
# functions. Run it after a build (needs valgrind): scripts/start_up_order.sh [build dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${TRELK_BUILD_DIR:-$root/build}}
runner=$build/bin/trelk_helper
# The steps after the first frame, slowed down by the tool, have run by then.
settle=${TRELK_ORDER_SETTLE:-60}
command -v valgrind >/dev/null || { echo "valgrind is needed" >&2; exit 1; }
for program in "$runner" "$build/bin/demo_platform" "$build/bench/start_up_profile"; do
  [[ -x $program ]] || { echo "no $(basename "$program") in $build; build first" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
trap 'for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; rm -rf "$work"' EXIT
closed=http://127.0.0.1:1

# Profiles of their own, what bench_start_up starts: signed out with every address on a closed port;
# signed in with a token the demo platform issued and one project tab open.
mkdir -p "$work/out/config/Trelk"
printf '[General]\nserver_url=%s\nbench_url=%s\n' $closed $closed >"$work/out/config/Trelk/Trelk Helper.conf"
token=trelk_demo_order
printf '{"tokens": ["%s"]}\n' $token >"$work/demo-state.json"
"$build/bin/demo_platform" --port 0 --state "$work/demo-state.json" >"$work/demo.log" 2>&1 &
pids+=($!)
server=""
for _ in $(seq 300); do
  server=$(sed -n 's/^demo platform at //p' "$work/demo.log")
  [[ -n $server ]] && break
  sleep 0.1
done
[[ -n $server ]] || { echo "the demo platform did not start:" >&2; cat "$work/demo.log" >&2; exit 1; }
QT_QPA_PLATFORM=offscreen "$build/bench/start_up_profile" "$work/in" "$server" $token

# Callgrind's counts of one start: part 1 up to the first frame, part 2 once the steps after it ran.
profile() {
  local home=$work/$1
  env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$home/no-bus" http_proxy=$closed https_proxy=$closed \
    HTTP_PROXY=$closed HTTPS_PROXY=$closed no_proxy=127.0.0.1 QT_QPA_PLATFORM=offscreen \
    QT_LOGGING_RULES=trelk.startup.info=true \
    valgrind --tool=callgrind --demangle=no --dump-instr=no --callgrind-out-file="$work/calls-$1.%p" \
    "$runner" 2>"$work/said-$1" &
  local pid=$!
  pids+=($pid)
  until grep -q "first frame" "$work/said-$1"; do
    kill -0 "$pid" 2>/dev/null || { cat "$work/said-$1" >&2; exit 1; }
    sleep 0.5
  done
  callgrind_control --dump=frame "$pid" >/dev/null 2>&1
  sleep "$settle"
  callgrind_control --dump=settled "$pid" >/dev/null 2>&1
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}
profile out
profile in

# The module's functions of each part, both starts' first parts first, each name once; sorted within
# a part, so that a new list differs from the old one by what the starts run; a bare address has no
# name to place, and callgrind's mark of a recursive call ("'2") is no part of the name. Callgrind
# names the cold parts of functions (GCC's ".cold", which an exception's clean-up runs) without their
# library; a name the module does not hold is skipped by the link.
for part in out.1 in.1 out.2 in.2; do
  callgrind_annotate --threshold=100 --inclusive=no "$work"/calls-"${part%.*}".*."${part#*.}" |
    sed -n -e 's/^ *[0-9,]* .*:\([^ ]*\) \[.*\/libapp\.so\]$/\1/p' -e 's/^ *[0-9,]* .*:\([^ ]*\.cold\) \[???\]$/\1/p' |
    grep -v '^0x' | sed "s/'[0-9]*$//" | LC_ALL=C sort -u
done | awk '!seen[$0]++' >"$root/app/start_up_order.txt"
echo "$(wc -l <"$root/app/start_up_order.txt") functions in app/start_up_order.txt"
