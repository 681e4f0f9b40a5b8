#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. The tests' servers (the test archive,
# the study database, DICOM listeners) run in a private network namespace, so nothing they
# open is reachable from outside this machine, and they are stopped when the run ends.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLON_BUILD_DIR:-$root/build}

if [ "${QUILLON_IN_NETNS:-}" != 1 ]; then
  bash "$root/scripts/setup.sh"
  bash "$root/scripts/build.sh"
  . "$root/scripts/privatenet.sh"
  enter_private_network "$0" "$@"
fi

cd "$build"
ctest --output-on-failure -j "${QUILLON_TEST_JOBS:-2}" "$@"
