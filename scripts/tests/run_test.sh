#!/usr/bin/env bash
# `make run` on a machine without a display: the interface is served on loopback, the sync
# server starts beside it, and the served page's origin may call the server (so the page
# syncs with it) while other origins may not. Ports and data are the test's own.
# Prints "ok - …"/"not ok - …" per check.
set -uo pipefail
source "$(dirname "$0")/../lib/common.sh"
cd "$FERROLITH_ROOT"
passed=0 failed=0
check() { local name=$1; shift; if "$@"; then echo "ok - $name"; passed=$((passed + 1)); else echo "not ok - $name"; failed=$((failed + 1)); fi; }
T=$(mktemp -d /tmp/ferrolith-run-test.XXXXXX)
on_exit rm -rf "$T"

web_port=$(free_port) sync_port=$(free_port)
web=http://127.0.0.1:$web_port sync=http://127.0.0.1:$sync_port
# Its own session, so the whole run (server and page server) stops together.
env -u DISPLAY -u WAYLAND_DISPLAY FERROLITH_RUN_WEB_PORT="$web_port" FERROLITH_RUN_SYNC_PORT="$sync_port" \
  FERROLITH_RUN_DATA="$T/data" setsid scripts/run >"$T/out" 2>&1 &
run=$!
on_exit kill -TERM -- -"$run"

up() { [ "$(curl -s -o /dev/null -w '%{http_code}' --max-time 2 "$1")" = 200 ]; }
both_up() { up "$web/" && up "$sync/healthz"; }
for _ in $(seq 300); do both_up && break; sleep 0.1; done
check "serves the interface and starts the sync server" both_up
[ "$failed" -eq 0 ] || sed 's/^/    /' "$T/out"

# The headers of a preflight for the API call a page makes with its token and JSON body.
allowed_origin() { # <origin>: the Access-Control-Allow-Origin the server answers, if any
  curl -s -o /dev/null -D - -X OPTIONS "$sync/api/vault" -H "Origin: $1" \
    -H 'Access-Control-Request-Method: PUT' -H 'Access-Control-Request-Headers: authorization, content-type' |
    grep -i '^access-control-allow-origin:' | cut -d' ' -f2- | tr -d '\r'
}
check "the served page's origin may call the sync server" [ "$(allowed_origin "$web")" = "$web" ]
scheme=$(node -p 'require("./product.json").scheme')
check "the desktop program's origin still may" [ "$(allowed_origin "$scheme://localhost")" = "$scheme://localhost" ]
check "another origin may not" [ -z "$(allowed_origin http://127.0.0.1:9)" ]
check "the data lands in the chosen folder" [ -f "$T/data/ferrolith.db" ]

echo "run: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
