#!/usr/bin/env bash
# test_loginpath.sh BUILD_DIR
# The scripts must find the servers and tools they run wherever Debian installs them, whatever
# the caller's PATH. This starts the local archive (the same study database, archive node and
# registrar scripts the test fixtures use) with nothing but an ordinary Debian login's PATH and
# an otherwise empty environment, in a private network of its own, and checks that every part
# answers. Run as root (as CI does), it still catches a script that relies on root's PATH.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$1
login_path=/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games

if [ "${QUILLON_LOGINPATH_INNER:-}" != 1 ]; then
  home=$(mktemp -d)
  # Under root the study database runs as the postgres user, which must reach its folders.
  chmod 755 "$home"
  trap 'rm -rf "$home"' EXIT
  # A fresh private network: the test fixtures' servers already hold the fixed ports.
  status=0
  env -i HOME="$home" PATH="$login_path" LANG=C.UTF-8 QUILLON_LOGINPATH_INNER=1 \
    bash -c '. "$1/scripts/privatenet.sh" && enter_private_network "$2" "$3"' \
    sh "$root" "$0" "$build" || status=$?
  exit $status
fi

fail() { echo "test_loginpath: $*" >&2; exit 1; }
# The private network's entry may have widened PATH; each script must manage on its own.
export PATH=$login_path
state=$HOME/archive
export QUILLON_RUN_PID=$$
trap 'bash "$root/scripts/localarchive.sh" stop "$state"' EXIT

bash "$root/scripts/localarchive.sh" start "$state" "$build" || fail "the local archive did not start"
curl -sf http://127.0.0.1:8042/system >/dev/null || fail "the archive node does not answer"
studies=$(curl -sf http://127.0.0.1:8042/studies | tr -cd ',' | wc -c)
[ "$studies" -gt 0 ] || fail "the archive node holds no sample studies"
echo "test_loginpath: the local archive is up with a login PATH ($((studies + 1)) studies)"
