# Sourced by the test-environment scripts: the rules every server they start keeps.
# Servers are stopped by process id only, and never outlive the run that started them.
. "$(dirname "${BASH_SOURCE[0]}")/../debianpath.sh"

# require_private_network WHAT HINT
# Refuses to go on unless loopback is the only network interface: the servers listen on
# fixed ports, and Orthanc on every interface.
require_private_network() {
  local interfaces
  interfaces=$(ip -o link show | awk -F': ' '{print $2}' | sed 's/@.*//' | sort -u | tr '\n' ' ')
  if [ "$interfaces" != "lo " ]; then
    echo "$0: refusing to start $1: network interfaces besides loopback ($interfaces). Run inside a private network namespace ($2)." >&2
    exit 1
  fi
}

# stop_pid PID [SIGNAL]
# Sends SIGNAL (TERM unless given), gives the process 10 s to end, then kills it.
stop_pid() {
  local pid=${1:-} signal=${2:-TERM}
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 0
  kill -"$signal" "$pid" 2>/dev/null || true
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null || true
}

# start_watchdog STATE_DIR PID [SIGNAL]
# Sends SIGNAL to PID once the run that started this script ends: QUILLON_RUN_PID, or else the
# script's parent (ctest for a fixture). Its own id goes to STATE_DIR/watchdog.pid.
start_watchdog() {
  local state=$1 pid=$2 signal=${3:-TERM}
  local run_pid=${QUILLON_RUN_PID:-$PPID}
  setsid bash -c '
    while kill -0 "$1" 2>/dev/null && kill -0 "$2" 2>/dev/null; do sleep 1; done
    kill -"$3" "$2" 2>/dev/null || true' watchdog "$run_pid" "$pid" "$signal" >/dev/null 2>&1 </dev/null &
  echo $! >"$state/watchdog.pid"
}

# stop_watchdog STATE_DIR
stop_watchdog() {
  if [ -f "$1/watchdog.pid" ]; then
    kill "$(cat "$1/watchdog.pid")" 2>/dev/null || true
    rm -f "$1/watchdog.pid"
  fi
}

# stop_recorded STATE_DIR PIDFILE
# Stops the watchdog and the process whose id PIDFILE holds, and forgets the id.
stop_recorded() {
  stop_watchdog "$1"
  [ -f "$2" ] || return 0
  stop_pid "$(cat "$2")"
  rm -f "$2"
}

# await_start PID LOG WHAT TRIES CHECK...
# Runs CHECK every 0.1 s, at most TRIES times, until it succeeds; fails when the tries run out.
# Should PID end first, says so with the tail of LOG and exits.
await_start() {
  local pid=$1 log=$2 what=$3 tries=$4
  shift 4
  for _ in $(seq "$tries"); do
    "$@" && return 0
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "$0: $what ended during start-up; its log:" >&2
      tail -n 30 "$log" >&2
      exit 1
    fi
    sleep 0.1
  done
  return 1
}
