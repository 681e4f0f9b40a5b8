#!/usr/bin/env bash
# bash scripts/fuzz.sh [SECONDS]
#
# Builds the correction file parser's libFuzzer target with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer (a build of its own in build-fuzz/) and runs it for SECONDS
# (default 600), starting from the sample files in tests/hl7/data. A crash stops the run with
# the input that caused it saved in build-fuzz/fuzz/ (crash-...).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLON_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-600}

bash "$root/scripts/setup.sh"
missing=()
for p in clang libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "fuzz: missing packages: ${missing[*]}; run this script as root (or with sudo)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUILLON_BUILD_FUZZ=ON -DQUILLON_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$build" --target fuzz_correctionfile

work=$build/fuzz
mkdir -p "$work/corpus"
cp "$root"/tests/hl7/data/*.txt "$work/corpus/"
cd "$work"
./bin/fuzz_correctionfile -max_total_time="$seconds" -max_len=16384 -timeout=10 -print_final_stats=1 corpus
