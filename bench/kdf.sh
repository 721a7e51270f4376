#!/usr/bin/env bash
# Key derivation at new-vault costs: the interface's Argon2id in Node and in headless Chromium
# (built and served like the product) against native libargon2 on the same inputs.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
runs="${KDF_BENCH_RUNS:-5}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
native=-
if gcc -O2 -o "$tmp/argon2_native" "$here/argon2_native.c" -largon2 2>"$tmp/cc.log"; then
  native="$tmp/argon2_native"
else
  echo "libargon2 not available (install libargon2-dev): native figure left out"
fi
cd "$here/../web" && node bench/kdf-bench.mjs "$native" "$runs"
