#!/usr/bin/env bash
# Compiler launcher of the checks that compile each header and test file alone: they need the compiler's
# verdict, not code, so each compile stops after the front end (template instantiation included) and
# leaves an empty object for the build tool. The precompiled header is still built in full.
#
# The compiler cache cannot keep a compile that makes no code, so the verdicts are kept here instead, in
# two ways, as the compiler cache keeps its own:
# - directly: the flags, the compiler and the source file, with every file the source read when it passed
#   unchanged (the checkout's own files by content, the system's by size, inode and time), pass again
#   without even the preprocessor; the dependency file the build tool reads is written from that list;
# - preprocessed: a file whose preprocessed text, flags and compiler all match one that passed before
#   passes again without a compile (about a fifth of one); the text is kept once a file whose direct
#   verdict no longer holds passes again, so a second edit of a comment costs no compile.
# Only passes are kept; a failure is compiled, and shown, every time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
output=""
depfile=""
target=""
source=""
header=0
arguments=("$@")
for ((i = 0; i < ${#arguments[@]}; i++)); do
  case ${arguments[i]} in
    -o) output=${arguments[i + 1]} ;;
    -MF) depfile=${arguments[i + 1]} ;;
    -MT) target=${arguments[i + 1]} ;;
    -c) source=${arguments[i + 1]} ;;
    c++-header) header=1 ;;
  esac
done

# The compiler itself, without the launchers before it.
compiler=("$@")
if [[ $(basename "${compiler[0]}") == compile.sh ]]; then
  compiler=("${compiler[@]:1}")
fi
if [[ $(basename "${compiler[0]}") == ccache ]]; then
  compiler=("${compiler[@]:1}")
fi

# The checks compile with clang where it is installed. GCC instantiates the templates of the precompiled
# header's inline code again in every file that loads it, 0.8 s before the file's first line; clang does
# that once, when it builds the header. Both read the same standard library and Qt headers, so a missing
# include fails alike. GCC's own options go; the precompiled header is clang's, under GCC's name.
# TRELK_CHECK_CLANG=0 keeps the build's own compiler.
clang=""
if [[ ${TRELK_CHECK_CLANG:-1} != 0 ]]; then
  clang=$(command -v clang++ || true)
fi
if [[ -n $clang && $(basename "${compiler[0]}") != clang* ]]; then
  # clang 14 lacks the builtin that libstdc++'s std::source_location needs (cmake/check_compat).
  check=("$clang" -isystem "$root/cmake/check_compat")
  for ((i = 1; i < ${#compiler[@]}; i++)); do
    case ${compiler[i]} in
      -fcoroutines | --param=* | -Winvalid-pch | -Wno-error=maybe-uninitialized | -Wno-subobject-linkage) ;;
      -include)
        if ((!header)) && [[ ${compiler[i + 1]} == */cmake_pch.hxx ]]; then
          check+=(-include-pch "${compiler[i + 1]}.gch")
        else
          check+=(-include "${compiler[i + 1]}")
        fi
        ((i += 1))
        ;;
      *) check+=("${compiler[i]}") ;;
    esac
  done
  if ((header)); then
    rm -f -- "$output"
    exec "${check[@]}" -fpch-instantiate-templates
  fi
  compiler=("${check[@]}")
elif ((header)); then
  exec "$@"
fi

passed=${TRELK_CHECK_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/trelk/passed-checks}

# What the files a check read looked like: the checkout's by content, with the checkout's folder as "."
# so that another clone matches; the system's by size, inode and time, which a clone does not change.
# Fails when one of them is gone.
describe() {
  local inside=() outside=() path text
  for path in "$@"; do
    if [[ $path == "$root"/* ]]; then inside+=("$path"); else outside+=("$path"); fi
  done
  if ((${#inside[@]})); then
    text=$(sha256sum -- "${inside[@]}" 2>/dev/null) || return 1
    printf '%s\n' "${text//"$root/"/./}"
  fi
  if ((${#outside[@]})); then
    stat -c '%s %i %y %n' -- "${outside[@]}" 2>/dev/null || return 1
  fi
}

# The files the dependency file names, as absolute paths; fails on a name the plain reading below would
# split or unescape wrongly.
dependencies() {
  local file=$1 text word
  local -
  set -f
  text=$(<"$file") || return 1
  [[ $text != *'\ '* && $text != *'$$'* && $text != *'#'* ]] || return 1
  text=${text//\\$'\n'/ }
  text=${text#*: }
  for word in $text; do
    if [[ $word == /* ]]; then printf '%s\n' "$word"; else printf '%s\n' "$PWD/$word"; fi
  done
}

# Keeps, under the direct key, the files the check read and what they looked like.
remember() {
  local manifest=$1 files=() path fingerprint kept
  [[ -n $manifest && -s $depfile ]] || return 0
  mapfile -t files < <(dependencies "$depfile") || return 0
  ((${#files[@]})) || return 0
  fingerprint=$(describe "${files[@]}" | sha256sum | cut -d' ' -f1) || return 0
  kept=$(mktemp "$passed/direct/.manifest.XXXXXX") || return 0
  {
    printf '%s\n' "$fingerprint"
    for path in "${files[@]}"; do printf '%s\n' "${path/#"$root/"/./}"; done
  } >"$kept" && mv -f "$kept" "$manifest" || rm -f "$kept"
}

# Passes a check whose files are all as they were when it passed, and writes its dependency file.
recall() {
  local manifest=$1 lines=() files=() path fingerprint
  [[ -f $manifest ]] || return 1
  mapfile -t lines <"$manifest" || return 1
  ((${#lines[@]} > 1)) || return 1
  for path in "${lines[@]:1}"; do
    if [[ $path == ./* ]]; then files+=("$root/${path#./}"); else files+=("$path"); fi
  done
  fingerprint=$(describe "${files[@]}" | sha256sum | cut -d' ' -f1) || return 1
  [[ $fingerprint == "${lines[0]}" ]] || return 1
  {
    printf '%s:' "${target:-$output}"
    printf ' \\\n %s' "${files[@]}"
    printf '\n'
  } >"$depfile" || return 1
  touch "$manifest" 2>/dev/null || true
}

key=""
manifest=""
if [[ -n $output ]] && mkdir -p "$passed/direct" 2>/dev/null; then
  # The same flags with the object's name left out and the checkout's folder as ".", so that another
  # clone of the same files finds the verdicts of this one.
  flags=()
  for ((i = 0; i < ${#compiler[@]}; i++)); do
    case ${compiler[i]} in
      -o | -MT | -MF) ((i += 1)) ;;
      *) flags+=("${compiler[i]//$root/.}") ;;
    esac
  done
  # Kept whole, trailing blank line included, so that the verdicts kept before keep their keys. It is
  # read once per compiler binary (by its device, inode, size and time) and the name it is called by,
  # which clang's text gives: clang takes 30 ms to load its libraries for it, a third of a kept pass.
  version=""
  identity=$(stat -L -c '%d-%i-%s-%Y' -- "${compiler[0]}" 2>/dev/null) || identity=""
  told=$passed/compilers/$identity${compiler[0]//\//_}
  if [[ -n $identity && -f $told ]]; then
    version=$(<"$told")
  fi
  if [[ $version != *. ]]; then
    version=$("${compiler[0]}" --version && echo .)
    if [[ -n $identity ]] && mkdir -p "$passed/compilers" 2>/dev/null; then
      kept=$(mktemp "$passed/compilers/.version.XXXXXX") &&
        { printf '%s' "$version" >"$kept" && mv -f "$kept" "$told" || rm -f "$kept"; }
    fi
  fi
  version=${version%.}
  if [[ -n $depfile && -n $source && -f $source ]]; then
    direct=$({
      printf '%s' "$version"
      printf '%s\n' "${flags[@]}"
      cat "$source"
    } | sha256sum | cut -d' ' -f1)
    manifest=$passed/direct/$direct
    if recall "$manifest"; then
      : >"$output"
      exit 0
    fi
  fi
  # Only a file that passed before can match a kept preprocessed text; one with no direct verdict at all
  # (every file on a new machine) goes straight to the compiler, since its preprocessing, a tenth of the
  # check, could not hit.
  if [[ -z $manifest || -f $manifest ]]; then
    preprocessor=()
    for ((i = 0; i < ${#compiler[@]}; i++)); do
      case ${compiler[i]} in
        -o) ((i += 1)) ;;
        # clang's precompiled header holds no text to compare: its header is read as text instead.
        -include-pch)
          preprocessor+=(-include "${compiler[i + 1]%.gch}")
          ((i += 1))
          ;;
        *) preprocessor+=("${compiler[i]}") ;;
      esac
    done
    preprocessed=$(mktemp "$passed/.text.XXXXXX")
    trap 'rm -f "$preprocessed"' EXIT
    # The preprocessor also writes the dependency file the build tool reads after every step.
    if "${preprocessor[@]}" -E -P "-fmacro-prefix-map=$root=." -o "$preprocessed" 2>/dev/null; then
      key=$({
        printf '%s' "$version"
        printf '%s\n' "${flags[@]}"
        cat "$preprocessed"
      } | sha256sum | cut -d' ' -f1)
      if [[ -e $passed/$key ]]; then
        touch "$passed/$key" 2>/dev/null || true
        remember "$manifest"
        : >"$output"
        exit 0
      fi
    fi
  fi
fi

"${compiler[@]}" -fsyntax-only
if [[ -n $output ]]; then
  : >"$output"
fi
if [[ -n $key ]]; then
  : >"$passed/$key" 2>/dev/null || true
fi
remember "$manifest"
