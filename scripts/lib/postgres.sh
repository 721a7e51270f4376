# A throw-away PostgreSQL cluster on a free loopback port, for tests and benchmarks.
# Source common.sh first.
#
#   pg_cluster_start <work folder>
#     Creates the cluster under <work folder>/pg, starts it and sets PG_URL
#     (postgresql://postgres@127.0.0.1:<port>/postgres); registers the stop with on_exit.
#     Fails (status 1, with the reason on standard error) when no PostgreSQL server is
#     installed or it does not start.
#   pg_cluster_stop

# The server programs' folder: what pg_config names, else the newest /usr/lib/postgresql/*/bin.
pg_bin_dir() {
  local dir
  dir=$(pg_config --bindir 2>/dev/null)
  if [ -n "$dir" ] && [ -x "$dir/initdb" ]; then echo "$dir"; return 0; fi
  for dir in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -t/ -k4 -V -r); do
    [ -x "$dir/initdb" ] && { echo "$dir"; return 0; }
  done
  return 1
}

# PostgreSQL refuses to run as root: run it as the postgres user then.
_pg_as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

pg_cluster_start() {
  local work=${1:?work folder} port
  PG_BIN=$(pg_bin_dir) || { echo "postgres: no PostgreSQL server found (install postgresql)" >&2; return 1; }
  PG_DIR=$work/pg
  mkdir -p "$PG_DIR"
  chmod 755 "$work" "$PG_DIR"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$PG_DIR"
  if ! _pg_as_owner "$PG_BIN/initdb" -D "$PG_DIR/data" -U postgres -A trust -E UTF8 --locale=C.UTF-8 \
      >"$PG_DIR/initdb.log" 2>&1; then
    echo "postgres: initdb failed:" >&2; tail -20 "$PG_DIR/initdb.log" >&2
    return 1
  fi
  local attempt
  for attempt in 1 2 3; do
    port=$(free_port)
    if _pg_as_owner "$PG_BIN/pg_ctl" -D "$PG_DIR/data" -l "$PG_DIR/server.log" -w -t 60 \
        -o "-h 127.0.0.1 -p $port -k $PG_DIR -c fsync=off -c max_connections=200" start >/dev/null 2>&1; then
      PG_URL="postgresql://postgres@127.0.0.1:$port/postgres"
      on_exit pg_cluster_stop
      return 0
    fi
    # Taken between the choice and the bind: choose again.
    grep -q 'already in use' "$PG_DIR/server.log" 2>/dev/null || break
  done
  echo "postgres: the cluster did not start:" >&2; tail -20 "$PG_DIR/server.log" >&2
  return 1
}

pg_cluster_stop() {
  [ -n "${PG_DIR:-}" ] && [ -d "$PG_DIR/data" ] || return 0
  _pg_as_owner "$PG_BIN/pg_ctl" -D "$PG_DIR/data" -m immediate stop >/dev/null 2>&1
  rm -rf "$PG_DIR"
  PG_DIR=""
}
