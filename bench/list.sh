#!/usr/bin/env bash
# Workspace list speed in headless Chromium: open → first painted list, keystroke → painted
# list, for 1,000 and 5,000 items, against a 20-item vault measured in the same run (the cost
# of drawing the window whatever the list holds). The bundle is served by ferrolith-serve,
# as the desktop program serves it (built by `make shell`).
set -uo pipefail
source "$(dirname "$0")/../scripts/lib/common.sh"
cd "$FERROLITH_ROOT/web"
serve=$FERROLITH_ROOT/build/shell/ferrolith-serve
if [ ! -x "$serve" ]; then echo "list: build/shell/ferrolith-serve not built (make shell)"; exit 0; fi
tmp=$(mktemp -d)
on_exit rm -rf "$tmp"
# The seed runs the engine's own create and encrypt in Node, bundled from TypeScript.
node tooling/bundle-node.mjs bench/vault-seed.ts "$tmp/vault-seed.mjs" >/dev/null || exit 1
port=$(free_port)
"$serve" "$port" >/dev/null 2>&1 &
server=$!
on_exit kill "$server"
for _ in $(seq 100); do curl -sf -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
node bench/list-run.mjs "http://127.0.0.1:$port/" "$tmp/vault-seed.mjs" 20 1000 5000
