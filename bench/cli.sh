#!/usr/bin/env bash
# ferrolith-cli: open + get at 1,000 and 10,000 items against native libargon2 alone (the floor),
# through a session against with the password, and run's masking against --no-mask on 100 MB;
# and the window's unlock (the interface's engine in Node), measured side by side.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
[ -x "$root/build/cli/ferrolith-cli" ] || { echo "no ferrolith-cli binary (make cli)"; exit 1; }
[ -x "$root/build/server/ferrolith-server" ] || { echo "no sync server binary (make server)"; exit 1; }
native=-
if gcc -O2 -o "$tmp/argon2_native" "$root/bench/argon2_native.c" -largon2 2>/dev/null; then native="$tmp/argon2_native"; fi
cd "$root/cli/bench" &&
  FERROLITH_CLI_BIN="$root/build/cli/ferrolith-cli" FERROLITH_SERVER_BIN="$root/build/server/ferrolith-server" \
  ARGON2_NATIVE_BIN="$native" CLI_BENCH_OUT="$tmp/report" \
  "$root/web/node_modules/.bin/vitest" run --config vitest.config.mjs open-get >"$tmp/log" 2>&1
if [ -s "$tmp/report" ]; then cat "$tmp/report"; else tail -30 "$tmp/log"; exit 1; fi
