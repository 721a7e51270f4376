#!/usr/bin/env bash
# Bytes on the wire of an idle sync and of one edit at 1,000 and 10,000 items: the
# whole-document routes beside the routes that carry what changed, against the real server
# (SQLite), in one run; with OLD_SERVER (a binary from before those routes), its
# whole-document figures beside this build's. Never fails on a figure.
set -uo pipefail
source "$(dirname "$0")/../scripts/lib/common.sh"
source "$FERROLITH_ROOT/scripts/lib/sync-server.sh"
cd "$FERROLITH_ROOT"
work=$(mktemp -d /tmp/ferrolith-bench-XXXXXX)
on_exit rm -rf "$work"
sync_server_start "$work" --body-limit 16777216 || exit 0
SYNC_SERVER_URL=$SYNC_SERVER_URL node bench/server-deltas.mjs
if [ -n "${OLD_SERVER:-}" ] && [ -x "$OLD_SERVER" ]; then
  sync_server_stop
  mkdir -p "$work/old"
  SYNC_SERVER_BIN=$OLD_SERVER sync_server_start "$work/old" || exit 0
  SYNC_SERVER_URL=$SYNC_SERVER_URL WHOLE_ONLY=1 LABEL="$OLD_SERVER (whole documents as one row)" \
    node bench/server-deltas.mjs
fi
