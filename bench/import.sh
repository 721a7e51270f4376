#!/usr/bin/env bash
# Import speed against Papa Parse (CSV) and JSON.parse (JSON), measured in the same run.
set -euo pipefail
cd "$(dirname "$0")/../web"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
node tooling/bundle-node.mjs bench/import-bench.ts "$out/import-bench.mjs" >/dev/null
node "$out/import-bench.mjs"
