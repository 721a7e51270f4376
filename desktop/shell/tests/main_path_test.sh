#!/usr/bin/env bash
# The product's main path in the real window, driven by Debian's WebKitWebDriver against the
# real sync server on loopback. The test host allows automation; the installed program does
# not. Screenshots of each screen land in <build folder>/test-output/main-path/.
# Prints "ok - …"/"not ok - …" per step and "webdriver: N passed, M failed" last.
#   main_path_test.sh <shell build folder> <sync server binary>
set -uo pipefail
umask 022
B=$(cd "${1:?shell build folder}" && pwd)
SERVER=${2:?sync server binary}
HERE=$(cd "$(dirname "$0")" && pwd)
T=$(mktemp -d /tmp/ferrolith-main-path.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$T"
}
trap cleanup EXIT
give_up() { echo "not ok - $1"; echo "webdriver: 0 passed, 1 failed"; exit 1; }

command -v WebKitWebDriver >/dev/null || give_up "WebKitWebDriver is missing (webkit2gtk-driver)"
[ -x "$SERVER" ] || give_up "no sync server at $SERVER (make server)"
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# A display of our own: Xvfb picks a free number and writes it to the descriptor.
exec 3> "$T/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 & pids+=($!)
exec 3>&-
for i in $(seq 100); do [ -s "$T/display" ] && break; sleep 0.1; done
[ -s "$T/display" ] || give_up "Xvfb did not start"
export DISPLAY=:$(head -1 "$T/display")
export HOME=$T/home XDG_CACHE_HOME=$T/cache XDG_CONFIG_HOME=$T/config
mkdir -p "$HOME" "$XDG_CONFIG_HOME"

# The real sync server with a throw-away database.
sport=$(free_port)
"$SERVER" --listen "127.0.0.1:$sport" --db "sqlite:$T/sync.db" --key-file "$T/token.key" \
  >"$T/server.log" 2>&1 & pids+=($!)
for i in $(seq 100); do curl -fs "http://127.0.0.1:$sport/healthz" >/dev/null && break; sleep 0.1; done
curl -fs "http://127.0.0.1:$sport/healthz" >/dev/null || give_up "the sync server did not become healthy: $(tail -2 "$T/server.log")"

# One driver per profile: each starts its windows with its own data folder.
start_driver() { # profile → sets DRIVER to the driver's address
  local port; port=$(free_port)
  XDG_DATA_HOME=$T/$1 WebKitWebDriver --port="$port" >"$T/driver-$1.log" 2>&1 & pids+=($!)
  for i in $(seq 100); do curl -fs "http://127.0.0.1:$port/status" >/dev/null && break; sleep 0.1; done
  DRIVER="http://127.0.0.1:$port"
}
start_driver profile-a; DRIVER_A=$DRIVER
start_driver profile-b; DRIVER_B=$DRIVER
start_driver profile-c; DRIVER_C=$DRIVER
start_driver profile-d; DRIVER_D=$DRIVER

mkdir -p "$B/test-output/main-path"
DRIVER_A=$DRIVER_A DRIVER_B=$DRIVER_B DRIVER_C=$DRIVER_C DRIVER_D=$DRIVER_D HOST="$B/ferrolith-window-test-host" \
  SYNC_URL="http://127.0.0.1:$sport" SHOTS="$B/test-output/main-path" \
  node "$HERE/webdriver/main-path.mjs"
