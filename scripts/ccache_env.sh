# Sourced by the build scripts, or by hand before a ninja in build/: the compiler cache's settings for
# every compile of the checkout. The cache keys on paths relative to the checkout, so a clone in another
# folder hits it; without the checkout's root it would key on absolute paths that no clone shares.
# Precompiled headers need the two sloppiness flags, or ccache refuses every file that uses one.
root=${root:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
# On a miss the compiler's own list of the files it read keys the result, so a cold build runs no
# preprocessor pass beside each compile (about 3 % of its time); hits are found as before.
export CCACHE_DEPEND=${CCACHE_DEPEND:-1}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
