#!/usr/bin/env bash
# A save of one edit through the session (seal what changed, the document's text, the store
# write) against JSON.stringify of the plaintext items: 1,000 and 10,000 items in Node, 1,000
# and 8,000 in headless Chromium with its localStorage, 1,000, 10,000 and 30,000 with the record store
# on IndexedDB in the same page; beside it, sealing the whole vault again.
set -uo pipefail
cd "$(dirname "$0")/../web" && node bench/persist-bench.mjs "${PERSIST_BENCH_RUNS:-5}"
