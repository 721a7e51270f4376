#!/usr/bin/env bash
# A restore of a 300-item and a 3,000-item vault from the real sync server beside an unlock of
# the same document on the same device (product key-derivation costs, Node), in one run: each
# one's median time and AES-GCM openings. When the interface differs from main's (or OLD_REF's),
# the same bench runs on that interface too, in the same run, under its own label. Never fails
# on a figure.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(mktemp -d /tmp/ferrolith-restore-bench.XXXXXX)
trap 'rm -rf "$out"' EXIT
export FERROLITH_SERVER_BIN="${FERROLITH_SERVER_BIN:-$root/build/server/ferrolith-server}"

run_bench() { # <web folder> <label>
  if ! (cd "$1" && node tooling/bundle-node.mjs bench/restore-bench.ts "$out/restore-bench.mjs" \
        'globalThis.__DEFAULT_SYNC_URL__ = "http://localhost:8787";') >"$out/bundle.log" 2>&1; then
    echo "restore benchmark: could not bundle $1/bench/restore-bench.ts"; tail -30 "$out/bundle.log"; return 0
  fi
  RESTORE_BENCH_LABEL=$2 node "$out/restore-bench.mjs" || echo "restore benchmark ($2) did not complete"
}

run_bench "$root/web" "this build"
ref=${OLD_REF:-main}
if commit=$(git -C "$root" rev-parse --verify -q "$ref^{commit}") &&
   [ -n "$(git -C "$root" diff --stat "$commit" -- web 2>/dev/null)" ]; then
  mkdir -p "$out/old"
  git -C "$root" archive "$commit" web vault-format product.json | tar -x -C "$out/old"
  ln -s "$root/web/node_modules" "$out/old/web/node_modules"
  # The same bench over the older engine and sync client.
  cp "$root/web/bench/restore-bench.ts" "$out/old/web/bench/restore-bench.ts"
  run_bench "$out/old/web" "$ref (${commit:0:10})"
fi
