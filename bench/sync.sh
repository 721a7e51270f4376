#!/usr/bin/env bash
# One full sync cycle of a 1,000-item and a 5,000-item vault against a local sync server,
# split into login, pull, encrypt, merge, push and decrypt with each step's share.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root/web"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
if ! node tooling/bundle-node.mjs bench/sync-bench.ts "$out/sync-bench.js" \
     'globalThis.__DEFAULT_SYNC_URL__ = "http://localhost:8787";' >/dev/null 2>&1; then
  echo "sync benchmark: could not bundle web/bench/sync-bench.ts"
  exit 0
fi
FERROLITH_SERVER_BIN="${FERROLITH_SERVER_BIN:-$root/build/server/ferrolith-server}" node "$out/sync-bench.js"
