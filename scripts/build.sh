#!/usr/bin/env bash
# Configures and builds Quillon (and its tests and benchmarks) into build/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLON_BUILD_DIR:-$root/build}
jobs=${QUILLON_JOBS:-$(nproc)}
# Always configure: modules and test folders are picked up by their presence, which only a
# configure run sees.
if [ -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" >/dev/null
else
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j "$jobs"
