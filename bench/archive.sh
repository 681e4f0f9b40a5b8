# Sourced by the archive benchmarks once they have set root, build and images: re-runs the
# calling script in a private network namespace, then gives it $work, an in-memory folder holding
# a benchmark study of $images images ($work/study), and its own Orthanc, stopped when it exits.

if [ "${QUILLON_IN_NETNS:-}" != 1 ]; then
  bash "$root/scripts/build.sh" >/dev/null
  . "$root/scripts/privatenet.sh"
  enter_private_network "$0" "$@"
fi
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
