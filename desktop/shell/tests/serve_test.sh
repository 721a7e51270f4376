#!/usr/bin/env bash
# ferrolith-serve answers over HTTP exactly as the window's request handler does.
#   serve_test.sh <build folder> <interface build folder>
set -uo pipefail
B=$(cd "${1:?build folder}" && pwd)
DIST=$(cd "${2:?interface build}" && pwd)
source "$(dirname "$0")/../../../scripts/lib/common.sh"
T=$(mktemp -d)
passed=0 failed=0
# check NAME CONDITION: the whole condition (a shell expression, quoted) decides.
check() { if eval "$2"; then echo "ok - $1"; passed=$((passed + 1)); else echo "not ok - $1"; failed=$((failed + 1)); fi; }
P=""
trap '[ -n "$P" ] && kill $P 2>/dev/null; rm -rf "$T"' EXIT

for try in 1 2 3 4 5; do
  PORT=$(free_port)
  "$B/ferrolith-serve" $PORT >"$T/out" 2>&1 & P=$!
  for i in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$PORT/" && break 2; kill -0 $P 2>/dev/null || break; sleep 0.1; done
  kill $P 2>/dev/null; P=""
done
POLICY="default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; connect-src 'self' http://localhost:* http://127.0.0.1:* https:; script-src 'self' 'wasm-unsafe-eval' 'sha256-"
SCRIPT_POLICY="${POLICY% \'sha256-}"
header() { grep -i "^$2:" "$1" | cut -d' ' -f2- | tr -d '\r'; }

curl -s -D "$T/h1" -o "$T/b1" "http://127.0.0.1:$PORT/"
curl -s -D "$T/h2" -o "$T/b2" "http://127.0.0.1:$PORT/vault/item/%41?q=1"
check "/ and unknown paths serve index.html with the policy" '
  cmp -s "$T/b1" "$DIST/index.html" && cmp -s "$T/b2" "$DIST/index.html" &&
  [ "$(header "$T/h1" content-type)" = text/html ] &&
  [[ "$(header "$T/h1" content-security-policy)" == "$POLICY"* ]] &&
  [ "$(header "$T/h1" content-security-policy)" = "$(header "$T/h2" content-security-policy)" ]'

script=$(cd "$DIST" && find assets -name '*.js' | head -1)
curl -s -D "$T/h3" -o "$T/b3" "http://127.0.0.1:$PORT/$script/"
check "scripts are served as the build holds them, with the policy a worker obeys" '
  cmp -s "$T/b3" "$DIST/$script" && [ "$(header "$T/h3" content-type)" = text/javascript ] &&
  [ "$(header "$T/h3" content-security-policy)" = "$SCRIPT_POLICY" ]'

"$B/ferrolith-serve" notaport >/dev/null 2>&1; rc=$?
check "a bad port is refused" '[ "$rc" -ne 0 ]'

echo "serve: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
