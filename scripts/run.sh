#!/usr/bin/env bash
# Builds Quillon and runs it from a portable folder (local/): the executable with
# Settings.ini, language.mdb and the manuals beside it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLON_BUILD_DIR:-$root/build}
portable=${QUILLON_PORTABLE_DIR:-$root/local}

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"

mkdir -p "$portable"
for f in "$build"/bin/*; do
  [ -f "$f" ] && cp -f "$f" "$portable/"
done
[ -f "$portable/Settings.ini" ] || cp "$root/resources/local/Settings.ini" "$portable/Settings.ini"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display. Start Quillon under a virtual display instead:" >&2
  echo "  xvfb-run -a -s '-screen 0 1600x1000x24' bash scripts/run.sh" >&2
  exit 1
fi
exec "$portable/quillon"
