#!/usr/bin/env bash
# The alone-compile check's kept verdicts (cmake/syntax_only.sh) never pass a file that would fail: a
# header it includes broken after a pass fails again, in this clone and in another one, and a pass taken
# from the kept verdicts still leaves the dependency file the build tool reads.
set -euo pipefail
source_root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TRELK_CHECK_CACHE=$work/passes
# The compiler named is the one that runs, so that its calls can be counted; clang's turn is at the end.
export TRELK_CHECK_CLANG=0

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# A checkout of its own: the launcher takes the folder above its own as the checkout.
make_clone() {
  local clone=$1
  mkdir -p "$clone/cmake" "$clone/src" "$clone/build"
  cp "$source_root/cmake/syntax_only.sh" "$clone/cmake/"
  printf '#pragma once\n#include "inner.h"\ninline int outer() { return inner() + 1; }\n' >"$clone/src/outer.h"
  printf '#pragma once\ninline int inner() { return 41; }\n' >"$clone/src/inner.h"
  printf '#include "outer.h"\nint main() { return outer(); }\n' >"$clone/src/main.cpp"
  # A compiler that notes each call, so that a pass without one can be told apart.
  printf '#!/usr/bin/env bash\n[[ $1 == --version ]] || echo "$*" >>"%s/calls"\nexec c++ "$@"\n' "$clone" >"$clone/c++"
  chmod +x "$clone/c++"
}

# Runs the check of main.cpp as the build tool would; prints "pass" or "fail".
check() {
  local clone=$1
  : >"$clone/calls"
  rm -f "$clone/build/main.o" "$clone/build/main.o.d"
  if (cd "$clone/build" && bash "$clone/cmake/syntax_only.sh" "$clone/c++" -I"$clone/src" -std=c++20 \
    -MD -MT main.o -MF main.o.d -o main.o -c "$clone/src/main.cpp") >/dev/null 2>&1; then
    echo pass
  else
    echo fail
  fi
}

compiles() { wc -l <"$1/calls"; }
# The calls that compiled, leaving out those that only preprocessed.
full_compiles() { grep -c -- -fsyntax-only "$1/calls" || true; }

first=$work/first
make_clone "$first"

[[ $(check "$first") == pass ]] || fail "a sound file fails the first time"
(($(full_compiles "$first") == 1)) || fail "the first check did not compile once"
# Nothing was kept for a file never checked, so preprocessing it first would only cost time.
(($(compiles "$first") == 1)) || fail "the first check preprocessed before it compiled ($(compiles "$first") calls)"

[[ $(check "$first") == pass ]] || fail "a sound file fails the second time"
(($(compiles "$first") == 0)) || fail "an unchanged file was preprocessed or compiled again ($(compiles "$first") calls)"
grep -q "inner.h" "$first/build/main.o.d" 2>/dev/null || fail "a kept pass left no dependency file naming the included header"
[[ -f $first/build/main.o ]] || fail "a kept pass left no object"

# A header two levels down breaks: the check must compile again and fail, every time.
printf '#pragma once\ninline int inner() { return missing_name; }\n' >"$first/src/inner.h"
[[ $(check "$first") == fail ]] || fail "a broken included header passed"
[[ $(check "$first") == fail ]] || fail "a broken included header passed the second time"

# Mended to the text that passed: the kept verdict holds again.
printf '#pragma once\ninline int inner() { return 41; }\n' >"$first/src/inner.h"
[[ $(check "$first") == pass ]] || fail "the mended header fails"
[[ $(check "$first") == pass ]] || fail "the mended header fails the second time"
(($(compiles "$first") == 0)) || fail "the mended header was compiled again"

# Another clone of the same files, with new times, in another folder, takes the verdicts of the first.
second=$work/second
make_clone "$second"
[[ $(check "$second") == pass ]] || fail "the same files fail in another clone"
(($(compiles "$second") == 0)) || fail "another clone of the same files compiled again"
grep -q "$second/src/inner.h" "$second/build/main.o.d" || fail "another clone's dependency file names the first clone's files"

# In the other clone the header breaks; the first clone's verdict must not hide it.
printf '#pragma once\ninline int inner() { return missing_name; }\n' >"$second/src/inner.h"
[[ $(check "$second") == fail ]] || fail "a header broken in another clone passed"

# A comment added to the header: its verdict no longer holds, so it compiles once; after that another
# edit that leaves the preprocessed text the same passes on the kept text, without a compile.
printf '#pragma once\n// The answer.\ninline int inner() { return 41; }\n' >"$first/src/inner.h"
[[ $(check "$first") == pass ]] || fail "a header with a comment added fails"
printf '#pragma once\n// The answer, as ever.\ninline int inner() { return 41; }\n' >"$first/src/inner.h"
[[ $(check "$first") == pass ]] || fail "a header with its comment changed fails"
(($(full_compiles "$first") == 0)) || fail "a second comment-only edit was compiled again"

# A header gone since the pass is no pass.
rm "$first/src/inner.h"
[[ $(check "$first") == fail ]] || fail "a file whose header is gone passed"

# With clang installed, the check of a GCC build runs clang instead: the precompiled header is built as
# clang's under GCC's name, GCC's own options go, and the kept verdicts work as they do for GCC.
if real_clang=$(command -v clang++); then
  export TRELK_CHECK_CLANG=1
  third=$work/third
  make_clone "$third"
  mkdir -p "$third/bin"
  printf '#!/usr/bin/env bash\n[[ $1 == --version ]] || echo "$*" >>"%s/calls"\nexec %s "$@"\n' "$third" "$real_clang" >"$third/bin/clang++"
  chmod +x "$third/bin/clang++"
  printf '#include <string>\n' >"$third/build/cmake_pch.hxx"
  : >"$third/build/cmake_pch.hxx.cxx"
  printf '#include "outer.h"\nint main() { std::string text; return outer() + int(text.size()); }\n' >"$third/src/uses.cpp"
  gcc_only=(-fcoroutines --param=ggc-min-expand=200 -Winvalid-pch -Wno-error=maybe-uninitialized)
  (cd "$third/build" && PATH=$third/bin:$PATH bash "$third/cmake/syntax_only.sh" "$third/c++" -std=c++20 \
    "${gcc_only[@]}" -x c++-header -include "$third/build/cmake_pch.hxx" -MD -MT cmake_pch.hxx.gch \
    -MF cmake_pch.hxx.gch.d -o cmake_pch.hxx.gch -c "$third/build/cmake_pch.hxx.cxx") >/dev/null 2>&1 ||
    fail "clang did not build the precompiled header"
  check_clang() {
    : >"$third/calls"
    rm -f "$third/build/uses.o" "$third/build/uses.o.d"
    if (cd "$third/build" && PATH=$third/bin:$PATH bash "$third/cmake/syntax_only.sh" "$third/c++" -I"$third/src" \
      -std=c++20 "${gcc_only[@]}" -include "$third/build/cmake_pch.hxx" -MD -MT uses.o -MF uses.o.d -o uses.o \
      -c "$third/src/uses.cpp") >/dev/null 2>&1; then
      echo pass
    else
      echo fail
    fi
  }
  [[ $(check_clang) == pass ]] || fail "clang fails a sound file that takes std::string from the precompiled header"
  grep -q -- '-include-pch' "$third/calls" || fail "clang's check did not load the precompiled header"
  (($(compiles "$third") == 1)) || fail "clang's first check did not compile once"
  [[ $(check_clang) == pass ]] && (($(compiles "$third") == 0)) || fail "clang's kept verdict did not hold"
  printf '#pragma once\ninline int inner() { return missing_name; }\n' >"$third/src/inner.h"
  [[ $(check_clang) == fail ]] || fail "clang passed a broken included header"
  printf '#pragma once\n// The answer.\ninline int inner() { return 41; }\n' >"$third/src/inner.h"
  [[ $(check_clang) == pass ]] || fail "clang fails the mended header"
  printf '#pragma once\n// The answer, as ever.\ninline int inner() { return 41; }\n' >"$third/src/inner.h"
  [[ $(check_clang) == pass ]] || fail "clang fails a header with its comment changed"
  (($(full_compiles "$third") == 0)) || fail "clang compiled a comment-only edit again"
fi

if ((failures)); then
  exit 1
fi
echo "syntax_only_cache: kept verdicts follow every file a check read"
