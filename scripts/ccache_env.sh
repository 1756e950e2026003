# Sourced with $root set to the checkout: the compiler cache's settings for every compile of it.
# The cache keys on paths relative to the checkout, so a clone in another folder hits it; precompiled
# headers need the two sloppiness flags, or ccache refuses every file that uses one.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
