# Sourced by the build scripts: how many compiles run at once. A unity batch holds 0.4 to 0.9 GB while
# it compiles, so a machine with less free memory than 1 GB per core runs fewer, and the out-of-memory
# killer takes none. TRELK_JOBS overrides.
build_jobs() {
  if [[ -n "${TRELK_JOBS:-}" ]]; then
    echo "$TRELK_JOBS"
    return
  fi
  local cores free_kb by_memory
  cores=$(nproc)
  free_kb=$(sed -n 's/^MemAvailable: *\([0-9]*\) kB$/\1/p' /proc/meminfo 2>/dev/null)
  if [[ -z "$free_kb" ]]; then
    echo "$cores"
    return
  fi
  by_memory=$((free_kb / (1024 * 1024)))
  ((by_memory < 1)) && by_memory=1
  echo $((by_memory < cores ? by_memory : cores))
}
