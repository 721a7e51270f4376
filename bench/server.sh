#!/usr/bin/env bash
# Sync server throughput: pulls and pushes per second and p50/p99 latency with 64 concurrent
# clients, 100 KB and 1 MB vaults, on SQLite, on PostgreSQL, and on two server processes
# sharing one PostgreSQL. Loopback only; about two minutes. Never fails on a figure.
set -uo pipefail
cd "$(dirname "$0")/.."
server=build/server/ferrolith-server
load=build/server/ferrolith-load
if [ ! -x "$server" ] || [ ! -x "$load" ]; then
  cmake -S server -B build/server -DCMAKE_BUILD_TYPE=Release >/dev/null && cmake --build build/server -j2 >/dev/null
fi
CLIENTS=${CLIENTS:-64}
SECONDS_EACH=${SECONDS_EACH:-3}

work=$(mktemp -d /tmp/ferrolith-bench-XXXXXX)
chmod 755 "$work"
pids=()
pg_bin=/usr/lib/postgresql/15/bin
as_pg() { if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi; }
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  [ -d "$work/pg" ] && as_pg "$pg_bin/pg_ctl" -D "$work/pg" -m immediate stop >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'; }

start_server() {  # db → sets URL
  local port; port=$(free_port)
  "$server" --listen "127.0.0.1:$port" --db "$1" --key-file "$work/token.key" --registration-limit 1000000 >>"$work/server.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do curl -fs "http://127.0.0.1:$port/healthz" >/dev/null && break; sleep 0.05; done
  URL="http://127.0.0.1:$port"
}
stop_servers() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done; pids=(); }

matrix() {  # label, url args...
  local label=$1; shift
  for size in 100000 1000000; do
    for mode in pull push; do
      "$load" "$@" --clients "$CLIENTS" --seconds "$SECONDS_EACH" --vault-bytes "$size" --mode "$mode" \
        --label "$label, $((size / 1000)) KB" | tee -a "$work/results"
    done
  done
}

echo "$CLIENTS clients, ${SECONDS_EACH} s per figure, $(nproc) cores"
start_server "sqlite:$work/sqlite/ferrolith.db"
matrix "SQLite" --url "$URL"
# A push is worth one 100 KB write and its fsync to the disk: the disk's own rate for that,
# measured now on the same file system, bounds what SQLite pushes can reach.
"$load" --mode fsync --dir "$work/sqlite" --vault-bytes 100000 --seconds "$SECONDS_EACH" \
  --label "disk, 100 KB write + fsync" | tee -a "$work/results"
stop_servers

# The server as built from another commit (OLD_SERVER=path), side by side with this one on
# SQLite, alternating, for a before/after figure.
if [ -n "${OLD_SERVER:-}" ] && [ -x "$OLD_SERVER" ]; then
  for round in 1 2; do
    for which in old new; do
      bin=$server; [ "$which" = old ] && bin=$OLD_SERVER
      port=$(free_port)
      "$bin" --listen "127.0.0.1:$port" --db "sqlite:$work/cmp-$which-$round/f.db" --key-file "$work/token.key" \
        $([ "$which" = new ] && echo --registration-limit 1000000) >>"$work/server.log" 2>&1 &
      pids+=($!)
      for _ in $(seq 100); do curl -fs "http://127.0.0.1:$port/healthz" >/dev/null && break; sleep 0.05; done
      for mode in pull push; do
        "$load" --url "http://127.0.0.1:$port" --clients "$CLIENTS" --seconds "$SECONDS_EACH" --vault-bytes 100000 \
          --mode "$mode" --label "layer $which, round $round, 100 KB" | tee -a "$work/compare"
      done
      stop_servers
    done
  done
  awk '{ for (i = 1; i <= NF; i++) if ($(i) == "ops/s") rate = $(i-1)
         which = $2; mode = ($0 ~ / pull /) ? "pull" : "push"; sum[which, mode] += rate }
       END { for (mi = 1; mi <= 2; mi++) { m = (mi == 1) ? "pull" : "push"
               if (sum["old,", m] > 0) printf "  new layer / old layer, %s: %.2fx\n", m, sum["new,", m] / sum["old,", m] } }' \
    "$work/compare"
fi

pg_ok=0
if [ -x "$pg_bin/initdb" ]; then
  mkdir -p "$work/pg" && [ "$(id -u)" -eq 0 ] && chown postgres: "$work" "$work/pg"
  pg_port=$(free_port)
  if as_pg "$pg_bin/initdb" -D "$work/pg" -U postgres -A trust -E UTF8 --locale=C.UTF-8 >/dev/null 2>&1 &&
     as_pg "$pg_bin/pg_ctl" -D "$work/pg" -l "$work/pg.log" -w -o "-h 127.0.0.1 -p $pg_port -k $work -c max_connections=200" start >/dev/null; then
    pg_ok=1
  fi
fi
if [ "$pg_ok" = 1 ]; then
  db="postgresql://postgres@127.0.0.1:$pg_port/postgres"
  start_server "$db"
  matrix "PostgreSQL" --url "$URL"
  stop_servers
  start_server "$db"; url1=$URL
  start_server "$db"; url2=$URL
  matrix "PostgreSQL, two processes" --url "$url1" --url "$url2"
  stop_servers
else
  echo "(PostgreSQL could not be started; its figures are missing)"
fi

# Ratios measured in this run: each backend against SQLite for the same size and operation.
awk -v clients="$CLIENTS" '
  /^disk/ { for (i = 1; i <= NF; i++) if ($(i) == "ops/s") disk = $(i-1); next }
  { match($0, /[0-9]+ KB/); size = substr($0, RSTART, RLENGTH)
    backend = ($0 ~ /two processes/) ? "two" : ($0 ~ /^PostgreSQL/) ? "pg" : "sqlite"
    mode = ($0 ~ / pull /) ? "pull" : "push"
    for (i = 1; i <= NF; i++) if ($(i) == "ops/s") rate = $(i-1)
    r[backend, size, mode] = rate; sizes[size] = 1 }
  END {
    print ""; print "ratios of ops/s measured in this run"
    if (disk > 0 && r["sqlite", "100 KB", "push"] != "")
      printf "  SQLite pushes (100 KB, %s clients) / disk write+fsync rate: %.0f%%\n", clients, 100 * r["sqlite", "100 KB", "push"] / disk
    for (s in sizes) for (mi = 1; mi <= 2; mi++) { m = (mi == 1) ? "pull" : "push"
      base = r["sqlite", s, m]; if (base == "" || base == 0) continue
      line = sprintf("  %-8s %-4s", s, m)
      if (r["pg", s, m] != "") line = line sprintf("  PostgreSQL/SQLite %.2fx", r["pg", s, m] / base)
      if (r["two", s, m] != "" && r["pg", s, m] > 0) line = line sprintf("  two processes/one process (PostgreSQL) %.2fx", r["two", s, m] / r["pg", s, m])
      print line }
  }' "$work/results"
