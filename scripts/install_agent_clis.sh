#!/usr/bin/env bash
# Installs the real Claude Code and Codex command lines, pinned with their checksums by
# tools/agent_clis/package-lock.json, into the given folder of the build for the tests that run them.
# Only when the npm registry cannot be reached does it leave "unavailable.txt" saying so (those tests
# then skip with that text); any other failure fails the build.
set -euo pipefail
dest=$1
source_dir=$(cd "$(dirname "$0")/../tools/agent_clis" && pwd)
mkdir -p "$dest"
stamp="$dest/.installed-lock.json"
if cmp -s "$source_dir/package-lock.json" "$stamp" && [[ -e "$dest/node_modules/.bin/claude" && -e "$dest/node_modules/.bin/codex" ]]; then
  exit 0
fi
rm -f "$dest/unavailable.txt" "$stamp"
if ! command -v npm >/dev/null; then
  echo "npm is not installed (scripts/setup.sh installs it): the real agent command lines are not there" >"$dest/unavailable.txt"
  exit 0
fi
if ! npm ping --fetch-retries=1 --fetch-timeout=20000 >"$dest/npm-ping.log" 2>&1; then
  echo "the npm registry could not be reached: the real agent command lines are not installed" >"$dest/unavailable.txt"
  exit 0
fi
cp "$source_dir/package.json" "$source_dir/package-lock.json" "$dest/"
echo "Installing the real Claude Code and Codex command lines into $dest"
# What npm's cache already holds is taken without asking the registry again; the lock's checksums are
# checked either way.
(cd "$dest" && npm ci --no-audit --no-fund --loglevel=error --prefer-offline)
cp "$source_dir/package-lock.json" "$stamp"
