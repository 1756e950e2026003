#!/usr/bin/env bash
# Installs what is missing, builds, starts the local demo platform and opens the program against it.
# The program runs with a demo profile under build/demo-profile, never with the user's own settings.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TRELK_BUILD_DIR:-$root/build}

# Only the program and the demo platform; the tests are built by scripts/test.sh.
echo "Building the program and the demo platform into $build (the first time takes a while)"
TRELK_TARGETS="trelk_helper app demo_platform" bash "$root/scripts/build.sh"

profile="$build/demo-profile"
mkdir -p "$profile/config" "$profile/data" "$profile/cache"
log="$profile/demo-platform.log"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The port of the last run when it is still free (the program scopes per-account settings by the
# server address), else any free one.
start_demo() {
  "$build/bin/demo_platform" --port "$1" --state "$profile/demo-platform.json" >"$log" 2>&1 &
  local pid=$!
  url=""
  for _ in $(seq 100); do
    url=$(sed -n 's/^demo platform at //p' "$log")
    [[ -n "$url" ]] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [[ -n "$url" ]]; then pids+=("$pid"); else wait "$pid" 2>/dev/null || true; fi
}
start_demo "${TRELK_DEMO_PORT:-$(cat "$profile/demo-port" 2>/dev/null || echo 0)}"
[[ -n "$url" ]] || start_demo 0
if [[ -z "$url" ]]; then
  echo "The demo platform did not start:" >&2
  cat "$log" >&2
  exit 1
fi
echo "${url##*:}" >"$profile/demo-port"

# Point the login screen of the demo profile at the demo platform (QSettings' INI file).
settings="$profile/config/Trelk/Trelk Helper.conf"
mkdir -p "$(dirname "$settings")"
[[ -f "$settings" ]] && grep -q '^\[General\]' "$settings" || printf '[General]\n' >>"$settings"
for key in server_url bench_url; do
  if grep -q "^$key=" "$settings"; then
    sed -i "s|^$key=.*|$key=$url|" "$settings"
  else
    sed -i "/^\[General\]/a $key=$url" "$settings"
  fi
done

# Coding chats of the demo talk to the small demo agent through the custom command line; the engine
# is chosen only when the profile has none of its own yet.
agent="$root/tools/demo_agent/demo_agent.sh"
if grep -q '^agent_cli=' "$settings"; then
  sed -i "s|^agent_cli=.*|agent_cli=$agent {prompt}|" "$settings"
else
  sed -i "/^\[General\]/a agent_cli=$agent {prompt}" "$settings"
fi
grep -q '^coding_engine=' "$settings" || sed -i "/^\[General\]/a coding_engine=cli" "$settings"

# The delivery project and the warehouse (code without documents, for the code documentation) start
# with folders of their own, which sync with the git repositories the demo platform serves; a folder
# the user chose stays.
for project in p-101:delivery p-103:warehouse; do
  id=${project%%:*}
  if ! grep -q "^sync_dir_$id=" "$settings"; then
    mkdir -p "$profile/projects/${project#*:}"
    sed -i "/^\[General\]/a sync_dir_$id=$profile/projects/${project#*:}" "$settings"
  fi
done

# Without a display, a virtual one.
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  display=99
  while [[ -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done
  Xvfb ":$display" -screen 0 1600x900x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  export DISPLAY=":$display"
  for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X$display ]] && break; sleep 0.1; done
  echo "No display was set: the program runs on the virtual display $DISPLAY."
fi

echo
echo "Demo platform: $url"
sed -n 's/^demo account: /Demo account:  /p' "$log"
echo "The demo profile points the login screen at this address: sign in with the demo account."
echo

HOME="$profile" XDG_CONFIG_HOME="$profile/config" XDG_DATA_HOME="$profile/data" XDG_CACHE_HOME="$profile/cache" \
  "$build/bin/trelk_helper" "$@"
