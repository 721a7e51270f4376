# Starts the real sync server for a test or a benchmark: a free loopback port, a throw-away
# SQLite database and key file in a folder of the caller's, and no return until /healthz
# answers 200. Source common.sh first.
#
#   sync_server_start <work folder> [server flags…]
#     Sets SYNC_SERVER_URL, SYNC_SERVER_PID and SYNC_SERVER_LOG. Flags given here (for example
#     --db or --cors-origins) are passed on; --db and --key-file are only added when the
#     caller gave none, and --registration-limit 1000000 unless the caller names a registration
#     rule (or sets SYNC_SERVER_NO_LIMIT_FLAG for a build that predates the flag). Fails (status 1, the log's tail on standard error) when the binary is
#     missing, exits, or is not healthy within SYNC_SERVER_START_SECONDS (20). Every server
#     started is stopped when the script ends.
#   sync_server_stop [pid]
#     Stops that server, or every one started.

SYNC_SERVER_BIN=${FERROLITH_SERVER_BIN:-$FERROLITH_ROOT/build/server/ferrolith-server}
_sync_server_pids=()

sync_server_start() {
  local work=${1:?work folder}
  shift
  if [ ! -x "$SYNC_SERVER_BIN" ]; then
    echo "sync server: $SYNC_SERVER_BIN is missing (run make server)" >&2
    return 1
  fi
  local flags=("$@")
  [[ " $* " == *" --db "* ]] || flags+=(--db "sqlite:$work/sync.db")
  [[ " $* " == *" --key-file "* ]] || flags+=(--key-file "$work/token.key")
  # Suites register many accounts from one address; the hostile suite checks the default limit.
  [[ " $* " == *" --registration-"* ]] || [ -n "${SYNC_SERVER_NO_LIMIT_FLAG:-}" ] ||
    flags+=(--registration-limit 1000000)
  local attempt port deadline
  # Another program can take the chosen port before the server binds it: choose again then.
  for attempt in 1 2 3; do
    port=$(free_port)
    SYNC_SERVER_URL="http://127.0.0.1:$port"
    SYNC_SERVER_LOG=$work/sync-server-$port.log
    "$SYNC_SERVER_BIN" --listen "127.0.0.1:$port" "${flags[@]}" >"$SYNC_SERVER_LOG" 2>&1 &
    SYNC_SERVER_PID=$!
    deadline=$((SECONDS + ${SYNC_SERVER_START_SECONDS:-20}))
    while [ $SECONDS -lt $deadline ] && kill -0 "$SYNC_SERVER_PID" 2>/dev/null; do
      if [ "$(curl -s -o /dev/null -w '%{http_code}' --max-time 2 "$SYNC_SERVER_URL/healthz")" = 200 ]; then
        [ "${#_sync_server_pids[@]}" -gt 0 ] || on_exit sync_server_stop
        _sync_server_pids+=("$SYNC_SERVER_PID")
        return 0
      fi
      sleep 0.05
    done
    if kill -0 "$SYNC_SERVER_PID" 2>/dev/null; then
      kill -9 "$SYNC_SERVER_PID" 2>/dev/null
      wait "$SYNC_SERVER_PID" 2>/dev/null
      echo "sync server: not healthy within ${SYNC_SERVER_START_SECONDS:-20} s at $SYNC_SERVER_URL; its log ends:" >&2
      tail -20 "$SYNC_SERVER_LOG" >&2
      return 1
    fi
    wait "$SYNC_SERVER_PID" 2>/dev/null
    grep -qiE 'in use|cannot listen' "$SYNC_SERVER_LOG" || break
  done
  echo "sync server: exited at start; its log ends:" >&2
  tail -20 "$SYNC_SERVER_LOG" >&2
  return 1
}

sync_server_stop() {
  local pid keep=()
  for pid in "${_sync_server_pids[@]}"; do
    if [ -z "${1:-}" ] || [ "$pid" = "$1" ]; then
      kill "$pid" 2>/dev/null
      wait "$pid" 2>/dev/null
    else
      keep+=("$pid")
    fi
  done
  _sync_server_pids=("${keep[@]}")
}
