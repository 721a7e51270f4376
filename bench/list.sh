#!/usr/bin/env bash
# Workspace list speed in headless Chromium: open → first painted list, keystroke → painted
# list, for 1,000 and 5,000 items, against a 20-item vault measured in the same run (the cost
# of drawing the window whatever the list holds). Builds the bundle when it is missing.
set -euo pipefail
cd "$(dirname "$0")/../web"
[ -f dist/index.html ] || npm run build >/dev/null
tmp=$(mktemp -d)
port=5191
cleanup() { [ -n "${server:-}" ] && kill "$server" 2>/dev/null; rm -rf "$tmp"; }
trap cleanup EXIT
# The seed runs the engine's own create and encrypt in Node, bundled from TypeScript.
npx rolldown bench/vault-seed.ts --format esm --platform node --file "$tmp/vault-seed.mjs" >/dev/null
node e2e/serve-bundle.mjs "$port" >/dev/null 2>&1 &
server=$!
for _ in $(seq 50); do curl -sf "http://127.0.0.1:$port/" >/dev/null && break; sleep 0.1; done
node bench/list-run.mjs "http://127.0.0.1:$port/" "$tmp/vault-seed.mjs" 20 1000 5000
