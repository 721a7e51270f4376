#!/usr/bin/env bash
# Resident memory of a sync server under large vaults, for bench/server.sh (which runs it for
# this build and the previous one in the same run): one 20,000-item vault of about 9.4 MB
# pushed 20 and then 60 times in a row (resident memory after each count, which should level
# off), and the peak while eight accounts push such a vault at once (beside 12 × the body plus
# 64 MiB).
#
#   bench/server-large-pushes.sh LABEL SERVER_BINARY WORK_FOLDER
set -uo pipefail
source "$(dirname "$0")/../scripts/lib/common.sh"
source "$FERROLITH_ROOT/scripts/lib/sync-server.sh"
label=${1:?label} bin=${2:?server binary} work=${3:?work folder}
ITEMS=${LARGE_ITEMS:-20000}
mkdir -p "$work"

kib_of() { awk -v f="$2:" '$1 == f { print $2 }' "/proc/$1/status"; }

# A vault of encrypted-looking records of about 470 bytes each, like the window's items.
vault=$work/vault.json
if [ ! -s "$vault" ]; then
  awk -v n="$ITEMS" 'BEGIN {
    srand(7); alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
    ct = ""; for (i = 0; i < 360; i++) ct = ct substr(alphabet, int(rand() * 64) + 1, 1)
    printf "{\"header\":{\"version\":1,\"account\":\"ACCOUNT\",\"kdf\":{\"alg\":\"argon2id\",\"t\":2,\"m\":32768,\"p\":1,\"salt\":\"c2FsdHNhbHRzYWx0c2FsdA\"},"
    printf "\"wrappedVaultKey\":{\"iv\":\"aXZpdml2aXZpdml2\",\"ct\":\"d3JhcHBlZHdyYXBwZWR3cmFwcGVkd3JhcHBlZHdyYXBwZWR3cmFwcGVkd3JhcHBl\",\"v\":1},\"createdAt\":1700000000000},\"records\":["
    for (i = 0; i < n; i++) {
      printf "%s{\"id\":\"rec%019d\",\"type\":\"login\",\"cipher\":{\"iv\":\"aXZpdml2aXZpdml2\",\"ct\":\"%s\",\"v\":1},\"updatedAt\":%d}", (i ? "," : ""), i, ct, 1700000000000 + i
    }
    printf "],\"folders\":[]}"
  }' >"$vault"
fi
body_bytes=$(stat -c %s "$vault")

proof() { printf '%043d' "$1" | tr 0-9 A-J; }

# Registers account N with the vault; prints its token.
register() {  # url, n
  local account="large-$2@bench"
  { printf '{"account":"%s","authProof":"%s","vault":' "$account" "$(proof "$2")"
    sed "s/ACCOUNT/$account/" "$vault"; printf '}'; } |
    curl -s --max-time 120 -X POST -H 'Content-Type: application/json' --data-binary @- "$1/api/register" |
    sed -n 's/.*"token":"\([^"]*\)".*/\1/p'
}

# Pushes the vault as account N at base version V.
push() {  # url, token, n, version
  local account="large-$3@bench"
  { printf '{"vault":'; sed "s/ACCOUNT/$account/" "$vault"; printf ',"baseVersion":%d}' "$4"; } |
    curl -s -o /dev/null -w '%{http_code}\n' --max-time 120 -X PUT -H 'Content-Type: application/json' \
      -H "Authorization: Bearer $2" --data-binary @- "$1/api/vault"
}

# Twenty, then sixty pushes of one account, one after another.
mkdir -p "$work/$label-seq"
SYNC_SERVER_BIN=$bin sync_server_start "$work/$label-seq" || exit 1
token=$(register "$SYNC_SERVER_URL" 0)
[ -n "$token" ] || { echo "large pushes $label: registration failed"; exit 1; }
version=1 failed=0
for count in 20 60; do
  while [ "$version" -le "$count" ]; do
    [ "$(push "$SYNC_SERVER_URL" "$token" 0 "$version")" = 200 ] || failed=$((failed + 1))
    version=$((version + 1))
  done
  rss[$count]=$(kib_of "$SYNC_SERVER_PID" VmRSS)
done
sync_server_stop
echo "large pushes $label: $((body_bytes / 1024)) KiB vault of $ITEMS items; resident after 20 pushes $((rss[20] / 1024)) MiB, after 60 $((rss[60] / 1024)) MiB (growth $(((rss[60] - rss[20]) / 1024)) MiB; failed $failed)"

# Eight accounts pushing at once, on a server whose peak is counted from after the registrations.
mkdir -p "$work/$label-par"
SYNC_SERVER_BIN=$bin sync_server_start "$work/$label-par" || exit 1
tokens=()
for i in 1 2 3 4 5 6 7 8; do tokens[$i]=$(register "$SYNC_SERVER_URL" "$i"); done
echo 5 >"/proc/$SYNC_SERVER_PID/clear_refs" 2>/dev/null  # the peak starts again from now
pids=()
for i in 1 2 3 4 5 6 7 8; do
  push "$SYNC_SERVER_URL" "${tokens[$i]}" "$i" 1 >"$work/$label-par/status-$i" &
  pids+=($!)
done
wait "${pids[@]}"
peak=$(kib_of "$SYNC_SERVER_PID" VmHWM)
ok=$(cat "$work/$label-par"/status-* | grep -c 200)
sync_server_stop
aim=$((12 * body_bytes / 1024 + 65536))
echo "large pushes $label: eight at once: peak $((peak / 1024)) MiB ($ok of 8 accepted; aim under 12 × body + 64 MiB = $((aim / 1024)) MiB)"
