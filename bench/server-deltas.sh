#!/usr/bin/env bash
# Bytes on the wire of an idle sync and of one edit at 1,000 and 10,000 items: the
# whole-document routes beside the routes that carry what changed, against the real server
# (SQLite), in one run. Never fails on a figure.
set -uo pipefail
source "$(dirname "$0")/../scripts/lib/common.sh"
source "$FERROLITH_ROOT/scripts/lib/sync-server.sh"
cd "$FERROLITH_ROOT"
work=$(mktemp -d /tmp/ferrolith-bench-XXXXXX)
on_exit rm -rf "$work"
sync_server_start "$work" --body-limit 16777216 || exit 0
SYNC_SERVER_URL=$SYNC_SERVER_URL node bench/server-deltas.mjs
