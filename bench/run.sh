#!/usr/bin/env bash
# bash bench/run.sh [ROUNDS] [IMAGES]
#
# Our store of a study (IMAGES images, 512 x 512, 16-bit; default 500) to the test archive
# against dcmsend of the same files, and our C-MOVE into our receiver against movescu into
# storescp; each prints our time over the reference time, measured in the same run. Runs in a
# private network namespace with its own Orthanc, which it stops when done.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLON_BUILD_DIR:-$root/build}
rounds=${1:-7}
images=${2:-500}

if [ "${QUILLON_IN_NETNS:-}" != 1 ]; then
  bash "$root/scripts/build.sh" >/dev/null
  exec unshare --net -- env QUILLON_IN_NETNS=1 bash "$0" "$@"
fi
ip link set lo up
export TCP_NODELAY=1 QT_QPA_PLATFORM=offscreen

# In memory where possible: the archive's disk writes would otherwise dominate both sides.
shm=/dev/shm; [ -d "$shm" ] && [ -w "$shm" ] || shm=/tmp
work=$(mktemp -d "$shm/quillon-bench.XXXXXX")
cleanup() {
  QUILLON_RUN_PID=$$ bash "$root/scripts/testenv/orthanc.sh" stop "$work/orthanc" || true
  rm -rf "$work"
}
trap cleanup EXIT

"$build/tools/bin/samplegen" --bench "$images" "$work/study" >/dev/null
QUILLON_RUN_PID=$$ bash "$root/scripts/testenv/orthanc.sh" start "$work/orthanc" >/dev/null
"$build/bench/bin/bench_dicom" "$work/study" "$work/scratch" "$rounds"
