#!/usr/bin/env bash
# localarchive.sh start STATE_DIR BUILD_DIR | stop STATE_DIR
#
# The local archive of the local default: the study database (a private PostgreSQL server), the
# archive node loaded with the sample studies (Orthanc, AE ORTHANC, DICOM 4242, HTTP 8042) and the
# registrar that records in the database each study the node stores. start returns once all three
# answer; each log is under STATE_DIR. Runs only inside a private network namespace; every server
# stops by its process id at stop, or when the process that started the run (QUILLON_RUN_PID, or
# this script's parent) ends.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/debianpath.sh"

cmd=${1:-}
state=${2:-}
[ -n "$cmd" ] && [ -n "$state" ] || { echo "usage: $0 start STATE_DIR BUILD_DIR | stop STATE_DIR" >&2; exit 2; }

stop_all() {
  bash "$root/scripts/testenv/registrar.sh" stop "$state/registrar" >/dev/null 2>&1 || true
  bash "$root/scripts/testenv/orthanc.sh" stop "$state/orthanc" >/dev/null 2>&1 || true
  bash "$root/scripts/testenv/postgres.sh" stop "$state/postgres" >/dev/null 2>&1 || true
}

case "$cmd" in
stop)
  stop_all
  exit 0
  ;;
start) ;;
*) echo "$0: unknown command $cmd" >&2; exit 2 ;;
esac

build=${3:-}
[ -n "$build" ] || { echo "usage: $0 start STATE_DIR BUILD_DIR" >&2; exit 2; }
export QUILLON_RUN_PID=${QUILLON_RUN_PID:-$PPID}
mkdir -p "$state"
# A server that failed to start takes the others down with it.
started=
trap '[ -n "$started" ] || stop_all' EXIT

bash "$root/scripts/testenv/postgres.sh" start "$state/postgres" >"$state/postgres.log" 2>&1 ||
  { cat "$state/postgres.log" >&2; exit 1; }
bash "$root/scripts/testenv/orthanc.sh" start "$state/orthanc" "$build/samples" >"$state/orthanc.log" 2>&1 ||
  { cat "$state/orthanc.log" >&2; exit 1; }
bash "$root/scripts/testenv/registrar.sh" start "$state/registrar" "$build/tools/bin/registrar" \
  "$state/postgres/odbc" http://127.0.0.1:8042 >"$state/registrar.log" 2>&1 ||
  { cat "$state/registrar.log" >&2; exit 1; }
started=1
