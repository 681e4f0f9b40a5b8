# Sourced by the scripts that start servers (scripts/run.sh, scripts/test.sh, the benchmarks).
. "$(dirname "${BASH_SOURCE[0]}")/debianpath.sh"
#
# enter_private_network SCRIPT ARGS...
# Re-runs SCRIPT in a private network namespace whose only interface is loopback (up), with
# QUILLON_IN_NETNS=1. Root gets the namespace directly. An ordinary account gets it from an
# unprivileged user namespace: it is root there only long enough to bring loopback up, then
# runs the script as itself (its own user and group ids), so the servers' files belong to it
# and PostgreSQL, which refuses to run as root, starts.
enter_private_network() {
  if [ "$(id -u)" -eq 0 ]; then
    exec unshare --net -- sh -c 'ip link set lo up && exec env QUILLON_IN_NETNS=1 bash "$@"' sh "$@"
  fi
  if ! unshare --user --map-root-user --net -- true 2>/dev/null; then
    cat >&2 <<'MSG'
Quillon's scripts run their servers (archive node, study database, DICOM listeners) in a private
network so that nothing they open is reachable from outside this machine. This machine does not
let an ordinary account create one: unprivileged user namespaces are switched off.
Either switch them on (as root):
  sysctl -w kernel.unprivileged_userns_clone=1      # Debian's switch
  sysctl -w user.max_user_namespaces=15000          # when it is 0
or run this command as root.
MSG
    exit 1
  fi
  exec unshare --user --map-root-user --net -- sh -c '
    uid=$1 gid=$2; shift 2
    ip link set lo up &&
      exec unshare --user --map-user="$uid" --map-group="$gid" -- env QUILLON_IN_NETNS=1 bash "$@"' \
    sh "$(id -u)" "$(id -g)" "$@"
}
