#!/usr/bin/env bash
# Prints how many compilers to run at once: one per core, but no more than
# the available memory holds (sanitizer builds take up to ~1.5 GB each).
mem_kb=$(awk '/MemAvailable/ {print $2}' /proc/meminfo 2>/dev/null || echo 0)
jobs=$((mem_kb / 1500000))
cores=$(nproc)
[ "$jobs" -ge 1 ] || jobs=1
[ "$jobs" -le "$cores" ] || jobs=$cores
echo "$jobs"
