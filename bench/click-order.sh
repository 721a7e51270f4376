#!/usr/bin/env bash
# Clicks and keys in the real window (GTK + WebKitGTK under a private Xvfb display): how long
# from the X server's click or key press until the page handles it, for this tree's shell and,
# side by side in the same run, the shell as it was before clicks waited for the keys typed
# ahead of them (OLD_REF, by default the parent of the commit that brought that in). Also a
# click made while the page is busy with such keys: how long it waits and whether the keys kept
# their field. Both builds serve the same test page and this tree's interface. Never fails on a
# figure.
set -uo pipefail
source "$(dirname "$0")/../scripts/lib/common.sh"
source "$FERROLITH_ROOT/scripts/lib/xvfb.sh"
root=$FERROLITH_ROOT
B=$root/build/click-bench
command -v WebKitWebDriver >/dev/null && command -v xdotool >/dev/null ||
  { echo "click-order: WebKitWebDriver or xdotool is missing"; exit 0; }
[ -f "$root/web/dist/index.html" ] || { echo "click-order: no interface build (make web)"; exit 0; }
T=$(mktemp -d /tmp/ferrolith-click-bench.XXXXXX)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$T"; }
on_exit cleanup

# A host of the given shell source serving the test pages, built once into $2.
build_host() { # source-dir build-dir
  [ -x "$2/ferrolith-bench-host" ] && [ "$1" != "$root" ] && return 0
  cmake -S "$1/desktop/shell" -B "$2" -DCMAKE_BUILD_TYPE=Release -DFERROLITH_BUILD_TESTS=OFF \
    -DFERROLITH_WEB_DIST="$root/web/dist" -DFERROLITH_BENCH_PAGES="$root/desktop/shell/tests/pages" &&
    cmake --build "$2" --target ferrolith-bench-host -j"${JOBS:-2}"
}
build_host "$root" "$B" >"$T/build.log" 2>&1 || { echo "click-order: the host did not build"; tail -5 "$T/build.log"; exit 0; }
HOSTS="this=$B/ferrolith-bench-host"
first=$(git -C "$root" log --format=%H --diff-filter=A -1 -- desktop/shell/src/platform/gtk/ordered_input.cpp 2>/dev/null)
old=$(git -C "$root" rev-parse --verify -q "${OLD_REF:-${first:-none}^}^{commit}")
if [ -n "$old" ]; then
  dir=$root/build/click-bench-old/${old:0:12}
  if [ ! -x "$dir/host/ferrolith-bench-host" ]; then
    rm -rf "$dir"; mkdir -p "$dir/src"
    git -C "$root" archive "$old" desktop cmake common product.json vault-format 2>/dev/null | tar -x -C "$dir/src"
  fi
  if build_host "$dir/src" "$dir/host" >"$T/old-build.log" 2>&1; then
    HOSTS="$HOSTS,before=$dir/host/ferrolith-bench-host"
  else
    echo "click-order: the shell of ${old:0:12} did not build: no comparison"; tail -5 "$T/old-build.log"
  fi
else
  echo "click-order: no earlier shell to compare with"
fi

xvfb_start || { echo "click-order: no display"; exit 0; }
export HOME=$T/home XDG_DATA_HOME=$T/data XDG_CACHE_HOME=$T/cache XDG_CONFIG_HOME=$T/config
mkdir -p "$HOME" "$XDG_CONFIG_HOME"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
WebKitWebDriver --port="$port" >"$T/driver.log" 2>&1 & pids+=($!)
for i in $(seq 100); do curl -fs "http://127.0.0.1:$port/status" >/dev/null && break; sleep 0.1; done
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
DRIVER="http://127.0.0.1:$port" HOSTS=$HOSTS node "$root/bench/click-order.mjs"
exit 0
