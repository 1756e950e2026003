#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the demo need; quiet when all are present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache git pkg-config lld
  qt6-base-dev qt6-base-dev-tools qt6-websockets-dev qt6-httpserver-dev qt6-svg-dev qt6-declarative-dev
  qt6-multimedia-dev qt6-image-formats-plugins qt6-qpa-plugins qt6-translations-l10n libgl-dev
  qcoro-qt6-dev nlohmann-json3-dev libssl-dev libmd4c-dev libmd4c-html0-dev libquazip1-qt6-dev
  libbenchmark-dev g++-mingw-w64-x86-64 woff2 qt6-webengine-dev clang
  xvfb xauth fonts-dejavu-core fonts-noto-color-emoji pulseaudio pulseaudio-utils poppler-utils ffmpeg
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Wine runs the Win32 checks of the test command; where it cannot be installed they are skipped.
if [[ ! -x /usr/lib/wine/wine64 ]] && ! command -v wine64 >/dev/null; then
  echo "Installing: wine64"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  if ! { "${sudo_cmd[@]}" apt-get update -qq && "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends wine64 >/dev/null; }; then
    echo "wine64 could not be installed: the Win32 checks will be skipped"
  fi
fi

# MathJax and esbuild for the formula bundle, pinned by tools/mathjax/package-lock.json.
if ! command -v npm >/dev/null; then
  echo "Installing: nodejs npm"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends nodejs npm >/dev/null
fi
mathjax="$(cd "$(dirname "$0")/.." && pwd)/tools/mathjax"
stamp="$mathjax/node_modules/.trelk-lock.json"
if ! cmp -s "$mathjax/package-lock.json" "$stamp" 2>/dev/null; then
  echo "Installing MathJax packages"
  (cd "$mathjax" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  cp "$mathjax/package-lock.json" "$stamp"
fi

# The meeting room's LiveKit client and esbuild, pinned by tools/room/package-lock.json.
room="$(cd "$(dirname "$0")/.." && pwd)/tools/room"
stamp="$room/node_modules/.trelk-lock.json"
if ! cmp -s "$room/package-lock.json" "$stamp" 2>/dev/null; then
  echo "Installing the room client packages"
  (cd "$room" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  cp "$room/package-lock.json" "$stamp"
fi

# The Material Icons font faces of the prototype renderer, pinned by tools/icons/package-lock.json.
icons="$(cd "$(dirname "$0")/.." && pwd)/tools/icons"
stamp="$icons/node_modules/.trelk-lock.json"
if ! cmp -s "$icons/package-lock.json" "$stamp" 2>/dev/null; then
  echo "Installing the icon fonts"
  (cd "$icons" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  cp "$icons/package-lock.json" "$stamp"
fi

# whisper.cpp's whisper-cli, built from its pinned source into the build folder (the demo and the tests).
bash "$(dirname "$0")/whisper_build.sh"
