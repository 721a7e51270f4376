#!/usr/bin/env bash
# The browser extension in headless Chromium: focus → suggestion drawn and click → fields filled,
# with 1,000 logins in the vault beside one login, measured in the same run. Needs the built
# extension (make extension) and the sync server (make server).
set -uo pipefail
source "$(dirname "$0")/../scripts/lib/common.sh"
cd "$FERROLITH_ROOT/web"
if [ ! -f "$FERROLITH_ROOT/build/extension/manifest.json" ]; then echo "extension: build/extension not built (make extension)"; exit 0; fi
npx playwright test -c bench/extension/playwright.config.ts 2>&1 | grep -E '^extension: |Error' || echo "extension: the benchmark did not complete"
