#!/usr/bin/env bash
# Sync as a user meets it, this release beside the one before in the same run: bytes on the wire
# and time of an idle cycle and of one edit at 1,000 and 10,000 items, the server's time and
# memory per edit, and how soon another device's edit shows on a device with the vault open.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root/web"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
if ! node tooling/bundle-node.mjs bench/sync-aims.ts "$out/sync-aims.mjs" \
     'globalThis.__DEFAULT_SYNC_URL__ = "http://localhost:8787";' >/dev/null 2>&1; then
  echo "sync aims: could not bundle web/bench/sync-aims.ts"
  exit 0
fi
FERROLITH_SERVER_BIN="${FERROLITH_SERVER_BIN:-$root/build/server/ferrolith-server}" node "$out/sync-aims.mjs"
