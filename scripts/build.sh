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
# Qt's automoc only rescans a target's headers when its timestamp is gone; a module added since
# the last build would otherwise link without its moc output.
find "$build" -path '*_autogen/timestamp' -delete 2>/dev/null || true
cmake --build "$build" -j "$jobs"
