#!/usr/bin/env bash
# bulkarchive.sh start STATE_DIR | stop STATE_DIR
#
# A second, private test archive (DICOM 4262, HTTP 8062) that holds 400 studies of one patient,
# "MANY^STUDIES" (ID QL-MANY): 399 of sex F and one of sex M. The study search's result limit
# is tested against it, so the shared archive keeps the contents other tests expect. (4243 is
# where the DICOM tests expect nothing to listen.)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cmd=${1:-}
state=${2:-}
[ -n "$cmd" ] && [ -n "$state" ] || { echo "usage: $0 start|stop STATE_DIR" >&2; exit 2; }
export ORTHANC_DICOM_PORT=4262 ORTHANC_HTTP_PORT=8062
# The server lives as long as the run that started this script, not this script.
export QUILLON_RUN_PID=${QUILLON_RUN_PID:-$PPID}

case "$cmd" in
stop) exec bash "$here/orthanc.sh" stop "$state" ;;
start) ;;
*) echo "$0: unknown command $cmd" >&2; exit 2 ;;
esac

bash "$here/orthanc.sh" start "$state"
url=http://127.0.0.1:$ORTHANC_HTTP_PORT
for i in $(seq 1 400); do
  sex=F
  [ "$i" = 400 ] && sex=M
  printf -v time '%02d%02d00' $((8 + i / 60)) $((i % 60))
  printf '{"Tags":{"PatientName":"MANY^STUDIES","PatientID":"QL-MANY","PatientSex":"%s","PatientBirthDate":"19700101","StudyDate":"20250101","StudyTime":"%s","AccessionNumber":"ACC-MANY-%d","Modality":"OT"}}' \
    "$sex" "$time" "$i"
  echo
done | while read -r body; do
  curl -fs -o /dev/null -X POST --data "$body" "$url/tools/create-dicom" || {
    echo "$0: creating a study failed" >&2
    exit 1
  }
done
studies=$(curl -fs "$url/statistics" | sed -n 's/.*"CountStudies" *: *\([0-9]*\).*/\1/p')
if [ "$studies" != 400 ]; then
  echo "$0: the archive holds $studies studies, expected 400" >&2
  bash "$here/orthanc.sh" stop "$state"
  exit 1
fi
echo "bulk archive: 400 studies loaded"
