# Sourced by every script that starts a server or runs a system tool. Debian installs some of
# them where an ordinary login's PATH (/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games)
# does not look: Orthanc and runuser in /usr/sbin, PostgreSQL's server programs in
# /usr/lib/postgresql/N/bin. The scripts find them there whatever the caller's PATH is.

# quillon_postgres_bin: the newest installed PostgreSQL's program folder, or nothing.
quillon_postgres_bin() {
  local d
  d=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  [ -n "$d" ] && echo "$d"
}

quillon_extend_path() {
  local d
  for d in /usr/sbin /sbin "$(quillon_postgres_bin)"; do
    [ -n "$d" ] || continue
    case ":$PATH:" in *":$d:"*) ;; *) PATH=$PATH:$d ;; esac
  done
  export PATH
}
quillon_extend_path
