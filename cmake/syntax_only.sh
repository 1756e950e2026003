#!/usr/bin/env bash
# Compiler launcher of the checks that compile each header and test file alone: they need the compiler's
# verdict, not code, so each compile stops after the front end (template instantiation included) and
# leaves an empty object for the build tool. The precompiled header is still built in full.
#
# The compiler cache cannot keep a compile that makes no code, so the verdicts are kept here instead: a
# file whose preprocessed text, flags and compiler all match one that passed before passes again without
# a compile (about a fifth of one). Only passes are kept; a failure is compiled, and shown, every time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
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

passed=${TRELK_CHECK_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/trelk/passed-checks}
compiler=("$@")
if [[ $(basename "${compiler[0]}") == ccache ]]; then
  compiler=("${compiler[@]:1}")
fi
key=""
if [[ -n $output ]] && mkdir -p "$passed" 2>/dev/null; then
  # The same flags with the object's name left out and the checkout's folder as ".", so that another
  # clone of the same files finds the verdicts of this one.
  flags=()
  for ((i = 0; i < ${#compiler[@]}; i++)); do
    case ${compiler[i]} in
      -o | -MT | -MF) ((i += 1)) ;;
      *) flags+=("${compiler[i]//$root/.}") ;;
    esac
  done
  preprocessor=()
  for ((i = 0; i < ${#compiler[@]}; i++)); do
    case ${compiler[i]} in
      -o) ((i += 1)) ;;
      *) preprocessor+=("${compiler[i]}") ;;
    esac
  done
  preprocessed=$(mktemp "$passed/.text.XXXXXX")
  trap 'rm -f "$preprocessed"' EXIT
  # The preprocessor also writes the dependency file the build tool reads after every step.
  if "${preprocessor[@]}" -E -P "-fmacro-prefix-map=$root=." -o "$preprocessed" 2>/dev/null; then
    key=$({
      "${compiler[0]}" --version
      printf '%s\n' "${flags[@]}"
      cat "$preprocessed"
    } | sha256sum | cut -d' ' -f1)
    if [[ -e $passed/$key ]]; then
      touch "$passed/$key" 2>/dev/null || true
      : >"$output"
      exit 0
    fi
  fi
fi

"$@" -fsyntax-only
if [[ -n $output ]]; then
  : >"$output"
fi
if [[ -n $key ]]; then
  : >"$passed/$key" 2>/dev/null || true
fi
