#!/usr/bin/env bash
# bash bench/transfer.sh [ROUNDS] [IMAGES]
#
# The transfer of an original study (IMAGES images, default 300) from the archive into the
# original document, against the bare move into the receiver. Runs in a private network
# namespace with its own Orthanc, which it stops when done.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLON_BUILD_DIR:-$root/build}
rounds=${1:-5}
images=${2:-300}

if [ "${QUILLON_IN_NETNS:-}" != 1 ]; then
  bash "$root/scripts/build.sh" >/dev/null
  exec unshare --net -- env QUILLON_IN_NETNS=1 bash "$0" "$@"
fi
ip link set lo up
export TCP_NODELAY=1 QT_QPA_PLATFORM=offscreen

shm=/dev/shm; [ -d "$shm" ] && [ -w "$shm" ] || shm=/tmp
work=$(mktemp -d "$shm/quillon-bench.XXXXXX")
cleanup() {
  QUILLON_RUN_PID=$$ bash "$root/scripts/testenv/orthanc.sh" stop "$work/orthanc" || true
  rm -rf "$work"
}
trap cleanup EXIT

"$build/tools/bin/samplegen" --bench "$images" "$work/study" >/dev/null
QUILLON_RUN_PID=$$ bash "$root/scripts/testenv/orthanc.sh" start "$work/orthanc" >/dev/null
"$build/bench/bin/bench_transfer" "$work/study" "$rounds"
