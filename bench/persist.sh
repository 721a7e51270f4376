#!/usr/bin/env bash
# Cost of persisting the open vault after a change, for 1,000 and 10,000 items, against
# serialising the plaintext items alone; in Node and in headless Chromium with localStorage.
set -uo pipefail
cd "$(dirname "$0")/../web" && node bench/persist-bench.mjs "${PERSIST_BENCH_RUNS:-5}"
