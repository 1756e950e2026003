#!/usr/bin/env bash
# Launches every compile of the checkout (through the compiler cache, when there is one). A precompiled
# header is compiled with its own earlier output out of the way: GCC would take the old header for the one
# it rebuilds, and the compiler cache would key the new one on the old one's bytes, which no fresh clone
# has, so after a change of flags every file that uses it would miss the cache in another checkout.
# The cache's settings come with every compile, so that a ninja run by hand keys its results as the build
# script's do (on paths relative to the checkout) and a clone elsewhere finds them.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/ccache_env.sh"
output=""
arguments=("$@")
for ((i = 0; i < ${#arguments[@]} - 1; i++)); do
  [[ ${arguments[i]} == -o ]] && output=${arguments[i + 1]}
done
if [[ $output == *.gch ]]; then
  rm -f -- "$output"
fi
exec "$@"
