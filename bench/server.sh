#!/usr/bin/env bash
# Sync server throughput: pulls and pushes per second and p50/p99 latency with 64 concurrent
# clients, 100 KB and 1 MB vaults, on SQLite, on PostgreSQL, and on two server processes
# sharing one PostgreSQL; one client's latency beside 400 stalled connections; and, beside the
# server built from main (or OLD_REF / OLD_SERVER) in the same run, peak memory under six
# parallel 16 MiB login bodies and 64 parallel 1 MB pushes, resident memory after 20 and 60
# pushes of a 9.4 MB vault of 20,000 items and the peak of eight such pushes at once
# (bench/server-large-pushes.sh), and push and pull rates. Loopback only; about four minutes
# (plus building main's server once). Never fails on a figure.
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

# The server of another commit, side by side with this build: OLD_SERVER=path, or else the
# commit OLD_REF (main by default) built once into its own folder under build/.
old_server() {
  if [ -n "${OLD_SERVER:-}" ]; then echo "$OLD_SERVER"; return 0; fi
  local commit dir
  commit=$(git rev-parse --verify -q "${OLD_REF:-main}^{commit}") || return 1
  dir=build/server-old-${commit:0:12}
  if [ ! -x "$dir/build/ferrolith-server" ]; then
    rm -rf "$dir" && mkdir -p "$dir/src" &&
      git archive "$commit" server cmake product.json | tar -x -C "$dir/src" &&
      cmake -S "$dir/src/server" -B "$dir/build" -DCMAKE_BUILD_TYPE=Release \
        -DFERROLITH_SERVER_TESTS=OFF >/dev/null &&
      cmake --build "$dir/build" -j"${JOBS:-2}" --target ferrolith-server >/dev/null || return 1
  fi
  echo "$FERROLITH_ROOT/$dir/build/ferrolith-server"
}

kib_of() { awk -v f="$2:" '$1 == f { print $2 }' "/proc/$1/status"; }

# Peak memory over idle of a fresh server while strangers and clients send big bodies:
# six parallel 16 MiB login bodies of empty objects, then 64 clients pushing 1 MB vaults.
memory_figures() {  # label, binary
  local label=$1 bin=$2 idle peak pids=() i
  mkdir -p "$work/mem-$label-a" "$work/mem-$label-b"
  SYNC_SERVER_BIN=$bin sync_server_start "$work/mem-$label-a" || return 1
  idle=$(kib_of "$SYNC_SERVER_PID" VmRSS)
  for i in 1 2 3 4 5 6; do
    curl -s -o /dev/null -X POST -H 'Content-Type: application/json' \
      --data-binary @"$work/login16" "$SYNC_SERVER_URL/api/login" &
    pids+=($!)
  done
  wait "${pids[@]}"
  peak=$(kib_of "$SYNC_SERVER_PID" VmHWM)
  echo "memory $label: six parallel 16 MiB login bodies: peak $(((peak - idle) / 1024)) MiB over idle" |
    tee -a "$work/memory"
  sync_server_stop
  SYNC_SERVER_BIN=$bin sync_server_start "$work/mem-$label-b" || return 1
  idle=$(kib_of "$SYNC_SERVER_PID" VmRSS)
  "$load" --url "$SYNC_SERVER_URL" --clients 64 --seconds "$SECONDS_EACH" --vault-bytes 1000000 \
    --mode push --label "memory run, $label, 1000 KB" >/dev/null
  peak=$(kib_of "$SYNC_SERVER_PID" VmHWM)
  echo "memory $label: 64 parallel 1 MB pushes: peak $(((peak - idle) / 1024)) MiB over idle (64 MB in flight: $(awk -v p=$((peak - idle)) 'BEGIN { printf "%.2f", p / 62500 }')x)" |
    tee -a "$work/memory"
  sync_server_stop
}

if old=$(old_server) && [ -x "$old" ]; then
  echo
  echo "this build beside ${OLD_SERVER:-${OLD_REF:-main}} ($old), same run"
  awk 'BEGIN { printf "["; for (i = 0; i < 5592400; i++) printf "{},"; printf "{}]" }' >"$work/login16"
  memory_figures old "$old"
  memory_figures new "$SYNC_SERVER_BIN"
  bench/server-large-pushes.sh old "$old" "$work/large" | tee -a "$work/memory"
  bench/server-large-pushes.sh new "$SYNC_SERVER_BIN" "$work/large" | tee -a "$work/memory"
  for round in 1 2; do
    for which in old new; do
      mkdir -p "$work/cmp-$which-$round"
      bin=$SYNC_SERVER_BIN
      [ "$which" = old ] && bin=$old
      SYNC_SERVER_BIN=$bin sync_server_start "$work/cmp-$which-$round" || exit 1
      for size in 100000 1000000; do
        for mode in pull push; do
          "$load" --url "$SYNC_SERVER_URL" --clients "$CLIENTS" --seconds "$SECONDS_EACH" \
            --vault-bytes "$size" --mode "$mode" \
            --label "build $which, round $round, $((size / 1000)) KB" | tee -a "$work/compare"
        done
      done
      stop_servers
    done
  done
  awk '{ for (i = 1; i <= NF; i++) if ($(i) == "ops/s") rate = $(i-1)
         which = $2; mode = ($0 ~ / pull /) ? "pull" : "push"
         match($0, /[0-9]+ KB/); size = substr($0, RSTART, RLENGTH)
         sum[which, size, mode] += rate; sizes[size] = 1 }
       END { for (s in sizes) for (mi = 1; mi <= 2; mi++) { m = (mi == 1) ? "pull" : "push"
               if (sum["old,", s, m] > 0)
                 printf "  this build / old, %s %s: %.2fx\n", s, m, sum["new,", s, m] / sum["old,", s, m] } }' \
    "$work/compare"
else
  echo "(the old build could not be made; no side-by-side figures)"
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
