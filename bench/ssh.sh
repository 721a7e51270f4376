#!/usr/bin/env bash
# ferrolith-cli ssh-agent: signatures per second beside OpenSSH's ssh-agent holding the same
# keys, and a key listing's latency with 80 connections held beside none, measured side by side
# in one run.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
[ -x "$root/build/cli/ferrolith-cli" ] || { echo "no ferrolith-cli binary (make cli)"; exit 1; }
[ -x "$root/build/server/ferrolith-server" ] || { echo "no sync server binary (make server)"; exit 1; }
command -v ssh-agent >/dev/null || { echo "no OpenSSH ssh-agent (scripts/install-deps bench)"; exit 1; }
cd "$root/cli/bench" &&
  FERROLITH_CLI_BIN="$root/build/cli/ferrolith-cli" FERROLITH_SERVER_BIN="$root/build/server/ferrolith-server" \
  CLI_BENCH_OUT="$tmp/report" \
  "$root/web/node_modules/.bin/vitest" run --config vitest.config.mjs ssh-sign >"$tmp/log" 2>&1
if [ -s "$tmp/report" ]; then cat "$tmp/report"; else tail -30 "$tmp/log"; exit 1; fi
