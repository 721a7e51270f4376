#!/usr/bin/env bash
# The figures a user feels, in the real desktop window (GTK + WebKitGTK under a private Xvfb
# display) beside headless Chromium, from the same bench page: key derivation against native
# libargon2, a save of one edit at 1,000 and 8,000 items, the largest value the store accepts,
# a keystroke in the search field at 5,000 items, and the unlock at 1,000 / 3,000 / 10,000 items
# (derivation, opening, drawing) beside `ferrolith-cli list --json` of the same vault on the real
# sync server. Never fails on a figure.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${WINDOW_BENCH_RUNS:-3}
B=$root/build/bench-host
if [ ! -f "$root/web/dist/index.html" ]; then echo "window: no interface build (make web)"; exit 0; fi
T=$(mktemp -d /tmp/ferrolith-window-bench.XXXXXX)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$T"; }
trap cleanup EXIT

# The bench page under /__bench__/ of the window's origin, and a host that serves it.
mkdir -p "$B/pages"
if ! (cd "$root/web" && node bench/window-pages.mjs "$B/pages") >"$T/pages.log" 2>&1; then
  echo "window: the bench page did not build"; cat "$T/pages.log"; exit 0
fi
if ! { cmake -S "$root/desktop/shell" -B "$B" -DCMAKE_BUILD_TYPE=Release -DFERROLITH_BUILD_TESTS=OFF \
         -DFERROLITH_BENCH_PAGES="$B/pages" >"$T/cmake.log" 2>&1 &&
       cmake --build "$B" --target ferrolith-bench-host -j2 >>"$T/cmake.log" 2>&1; }; then
  echo "window: the bench host did not build"; tail -20 "$T/cmake.log"; exit 0
fi

native=-
if gcc -O2 -o "$T/argon2_native" "$root/bench/argon2_native.c" -largon2 2>/dev/null; then native=$T/argon2_native; fi

for n in $(seq 150 199); do [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || { D=$n; break; }; done
Xvfb :$D -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 & pids+=($!)
export DISPLAY=:$D
for i in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
export HOME=$T/home XDG_DATA_HOME=$T/data XDG_CACHE_HOME=$T/cache XDG_CONFIG_HOME=$T/config
mkdir -p "$HOME" "$XDG_CONFIG_HOME"

R=$T/reports; : > "$R"
/usr/bin/python3 "$root/desktop/shell/tests/report_receiver.py" "$R" > "$T/port" & pids+=($!)
for i in $(seq 100); do [ -s "$T/port" ] && break; sleep 0.1; done
"$B/ferrolith-bench-host" "/__bench__/index.html?port=$(cat "$T/port")&runs=$runs" 2>"$T/host.err" & pids+=($!)
# The whole page takes a minute or two on a quiet machine; give a busy one ten.
for i in $(seq 6000); do grep -q '^done ' "$R" && break; sleep 0.1; done
grep -q '^done ' "$R" || echo "window: the page did not finish (reports: $(cut -d' ' -f1 "$R" | tr '\n' ' '))"
export FERROLITH_CLI_BIN=$root/build/cli/ferrolith-cli FERROLITH_SERVER_BIN=$root/build/server/ferrolith-server
[ -x "$FERROLITH_CLI_BIN" ] && [ -x "$FERROLITH_SERVER_BIN" ] || { echo "window: no command line or sync server build (make cli server): no command-line figures"; unset FERROLITH_CLI_BIN; }
cd "$root/web" && node bench/window-report.mjs "$R" "$native" "$runs"
