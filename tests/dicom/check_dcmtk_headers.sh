#!/usr/bin/env bash
# Fails when a toolkit header is included anywhere in the program, its tests or benchmarks
# except the DICOM layer's .cpp files. (tools/ build test data and may use the toolkit.)
set -euo pipefail
root=${1:?usage: check_dcmtk_headers.sh SOURCE_DIR}
cd "$root"
hits=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](dcmtk/|dc[a-z]+\.h|dcm[a-z]+/)' \
         src tests bench 2>/dev/null | grep -vE '^src/core/dicom/[^/]+\.cpp:' || true)
if [ -n "$hits" ]; then
  echo "DCMTK headers outside src/core/dicom/*.cpp:"
  echo "$hits"
  exit 1
fi
echo "no DCMTK header outside src/core/dicom/*.cpp"
