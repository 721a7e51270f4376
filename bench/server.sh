#!/usr/bin/env bash
# Sync server throughput: pulls and pushes per second and p50/p99 latency with 64 concurrent
# clients, 100 KB and 1 MB vaults, on SQLite, on PostgreSQL, and on two server processes
# sharing one PostgreSQL; one client's latency beside 400 stalled connections. Loopback only;
# about two minutes. Never fails on a figure.
set -uo pipefail
source "$(dirname "$0")/../scripts/lib/common.sh"
source "$FERROLITH_ROOT/scripts/lib/postgres.sh"
source "$FERROLITH_ROOT/scripts/lib/sync-server.sh"
cd "$FERROLITH_ROOT"
load=build/server/ferrolith-load
if [ ! -x "$SYNC_SERVER_BIN" ] || [ ! -x "$load" ]; then echo "server: not built (make server)"; exit 0; fi
CLIENTS=${CLIENTS:-64}
SECONDS_EACH=${SECONDS_EACH:-3}

work=$(mktemp -d /tmp/ferrolith-bench-XXXXXX)
on_exit rm -rf "$work"

start_server() {  # db → sets URL
  sync_server_start "$work" --db "$1" --key-file "$work/token.key" || exit 1
  URL=$SYNC_SERVER_URL
}
stop_servers() { sync_server_stop; }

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
# One client's pulls, one after another, with no other connection open and then beside 400
# connections stalled half-way through their requests (a slow-client attack).
for stalled in 0 400; do
  "$load" --url "$URL" --mode latency --half-open "$stalled" --requests 50 --vault-bytes 100000 \
    --label "one client, $stalled stalled" | tee -a "$work/latency"
done
awk '{ for (i = 1; i <= NF; i++) { if ($(i) == "p50") p50[NR] = $(i+1); if ($(i) == "p99") p99[NR] = $(i+1) } }
     END { if (p50[1] > 0 && p99[1] > 0)
             printf "  one client beside 400 stalled connections / beside none: p50 %.2fx, p99 %.2fx\n", p50[2] / p50[1], p99[2] / p99[1] }' \
  "$work/latency"
stop_servers

# The server as built from another commit (OLD_SERVER=path), side by side with this one on
# SQLite, alternating, for a before/after figure.
if [ -n "${OLD_SERVER:-}" ] && [ -x "$OLD_SERVER" ]; then
  for round in 1 2; do
    for which in old new; do
      mkdir -p "$work/cmp-$which-$round"
      if [ "$which" = old ]; then
        # a build from before the registration limit knows no such flag
        SYNC_SERVER_BIN=$OLD_SERVER SYNC_SERVER_NO_LIMIT_FLAG=1 \
          sync_server_start "$work" --db "sqlite:$work/cmp-$which-$round/f.db" --key-file "$work/token.key" || exit 1
      else
        sync_server_start "$work" --db "sqlite:$work/cmp-$which-$round/f.db" --key-file "$work/token.key" || exit 1
      fi
      for mode in pull push; do
        "$load" --url "$SYNC_SERVER_URL" --clients "$CLIENTS" --seconds "$SECONDS_EACH" --vault-bytes 100000 \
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
pg_cluster_start "$work" && pg_ok=1
if [ "$pg_ok" = 1 ]; then
  db=$PG_URL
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
