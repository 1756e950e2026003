#!/usr/bin/env bash
# Compiler launcher of the checks that compile each header and test file alone: they need the compiler's
# verdict, not code, so each compile stops after the front end (template instantiation included) and
# leaves an empty object for the build tool. The precompiled header is still built in full.
set -euo pipefail
output=""
header=0
arguments=("$@")
for ((i = 0; i < ${#arguments[@]}; i++)); do
  case ${arguments[i]} in
    -o) output=${arguments[i + 1]} ;;
    c++-header) header=1 ;;
  esac
done
if ((header)); then
  exec "$@"
fi
"$@" -fsyntax-only
if [[ -n $output ]]; then
  : >"$output"
fi
