#!/usr/bin/env bash
# The test helpers of scripts/lib on this machine: displays and ports that never collide,
# a sync server that is healthy or a clear failure, a PostgreSQL cluster that answers.
# Prints "ok - …"/"not ok - …" per check.
set -uo pipefail
source "$(dirname "$0")/../lib/common.sh"
source "$FERROLITH_ROOT/scripts/lib/xvfb.sh"
source "$FERROLITH_ROOT/scripts/lib/postgres.sh"
source "$FERROLITH_ROOT/scripts/lib/sync-server.sh"
source "$FERROLITH_ROOT/scripts/lib/failed-names.sh"
passed=0 failed=0
check() { local name=$1; shift; if "$@"; then echo "ok - $name"; passed=$((passed + 1)); else echo "not ok - $name"; failed=$((failed + 1)); fi; }
T=$(mktemp -d /tmp/ferrolith-helpers-test.XXXXXX)
on_exit rm -rf "$T"

# --- the names of failed tests, from each runner's output -----------------------------------
printf '%b\n' 'ok - fine' 'not ok - a TAP check' '\x1b[31m FAIL \x1b[39m a.test.ts > suite > a vitest test' \
  '[  FAILED  ] 2 tests, listed below:' '[  FAILED  ] Suite.AGoogleTest' 'The following tests FAILED:' \
  '\t 12 - Suite.ACtestTest (Failed)' '\t 13 - Suite.Slow (Timeout)' '  1) [chromium] › a.spec.ts:3:1 › a browser test' \
  'not ok - a TAP check' >"$T/suite.out"
expected='not ok - a TAP check
FAIL  a.test.ts > suite > a vitest test
[  FAILED  ] Suite.AGoogleTest
12 - Suite.ACtestTest (Failed)
13 - Suite.Slow (Timeout)
1) [chromium] › a.spec.ts:3:1 › a browser test'
check "the names of failed tests are picked from every runner's output, once each, and nothing else" \
  [ "$(failed_names "$T/suite.out")" = "$expected" ]

# --- Xvfb: two displays started at the same moment -----------------------------------------
start_display() { # <tag>: a display in a subshell that reports its name and stays up a while
  ( xvfb_start || exit 1
    xdpyinfo >/dev/null 2>&1 && echo "$DISPLAY" >"$T/display-$1"
    sleep 3 ) &
}
start_display a; a=$!
start_display b; b=$!
wait $a; wait $b
da=$(cat "$T/display-a" 2>/dev/null) db=$(cat "$T/display-b" 2>/dev/null)
check "two displays started at once both accept connections, on different numbers" \
  [ -n "$da" ] && [ -n "$db" ] && [ "$da" != "$db" ]
check "a stopped display is gone" bash -c "! DISPLAY=$da xdpyinfo >/dev/null 2>&1"

# --- the sync server -------------------------------------------------------------------------
mkdir -p "$T/s1" "$T/s2"
health() { curl -s -o /dev/null -w '%{http_code}' --max-time 5 "$1/healthz"; }
first="" second=""
sync_server_start "$T/s1" && first=$SYNC_SERVER_URL
sync_server_start "$T/s2" && second=$SYNC_SERVER_URL
both_healthy_apart() { [ -n "$first" ] && [ -n "$second" ] && [ "$first" != "$second" ] &&
  [ "$(health "$first")" = 200 ] && [ "$(health "$second")" = 200 ]; }
check "two servers run side by side, each on its own port and healthy" both_healthy_apart
sync_server_stop
check "stopping ends every server started" [ "$(health "$first")$(health "$second")" = 000000 ]

# Stand-ins for a broken build: one that dies at start, one that never listens.
printf '#!/bin/sh\necho "cannot open the database: disk on fire" >&2\nexit 3\n' >"$T/dies"
printf '#!/bin/sh\necho $$ >"%s"\nexec sleep 60\n' "$T/mute.pid" >"$T/mute"
chmod +x "$T/dies" "$T/mute"
start_fails_with() { # <binary> <expected text>: the start fails and says so
  local out rc
  out=$(SYNC_SERVER_BIN=$1 SYNC_SERVER_START_SECONDS=2 sync_server_start "$T/s1" 2>&1); rc=$?
  [ "$rc" -ne 0 ] && grep -q "$2" <<<"$out"
}
check "a server that exits at start fails the start with its own message" \
  start_fails_with "$T/dies" "disk on fire"
check "a server that never becomes healthy fails the start" \
  start_fails_with "$T/mute" "not healthy within 2 s"
check "a missing binary fails the start and names the build" \
  start_fails_with "$T/none" "run make server"
check "a server that never became healthy is not left running" \
  bash -c "[ -s '$T/mute.pid' ] && ! kill -0 \$(cat '$T/mute.pid') 2>/dev/null"

# --- PostgreSQL --------------------------------------------------------------------------------
if pg_cluster_start "$T"; then
  check "the cluster answers queries at PG_URL" [ "$("$PG_BIN/psql" "$PG_URL" -tAc 'select 40 + 2' 2>/dev/null)" = 42 ]
  pg_cluster_stop
  check "stopping removes the cluster" [ ! -d "$T/pg" ]
else
  check "the cluster answers queries at PG_URL" false
fi

echo "helpers: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
