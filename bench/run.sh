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

. "$root/bench/archive.sh"
"$build/bench/bin/bench_dicom" "$work/study" "$work/scratch" "$rounds"
