#!/usr/bin/env bash
# The figures a user feels, in the real desktop window (GTK + WebKitGTK under a private Xvfb
# display) beside headless Chromium, from the same bench page: key derivation against native
# libargon2, a save of one edit at 1,000 and 8,000 items, the largest value the store accepts,
# a keystroke in the search field at 5,000 items, and the unlock at 1,000 / 3,000 / 10,000 items
# (derivation, opening, drawing) beside `ferrolith-cli list --json` of the same vault on the real
# sync server; then the CPU of the window's web process on each screen at rest beside KeePassXC
# idle on the same display. The interface of main (or OLD_REF) is built once under
# build/window-old/ and measured in the same run: the search keystroke, the opening's frames
# and the idle CPU beside this build's. Never fails on a figure.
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
"$B/ferrolith-bench-host" "/__bench__/index.html?port=$(cat "$T/port")&runs=$runs" 2>"$T/host.err" & pids+=($!); PAGE=$!
# The whole page takes a minute or two on a quiet machine; give a busy one ten.
for i in $(seq 6000); do grep -q '^done ' "$R" && break; sleep 0.1; done
grep -q '^done ' "$R" || echo "window: the page did not finish (reports: $(cut -d' ' -f1 "$R" | tr '\n' ' '))"
kill "$PAGE" 2>/dev/null

# The same page in the interface of another commit (main by default), built once.
old_host() {
  local commit dir
  commit=$(git -C "$root" rev-parse --verify -q "${OLD_REF:-main}^{commit}") || return 1
  # Nothing to compare when the interface and the shell are those of this tree.
  [ -z "$(git -C "$root" diff --stat "$commit" -- web desktop 2>/dev/null)" ] && return 1
  dir=$root/build/window-old/${commit:0:12}
  if [ ! -x "$dir/host/ferrolith-bench-host" ]; then
    rm -rf "$dir"; mkdir -p "$dir/src"
    # What the interface and the shell read at build time, as far as that commit has it.
    local parts
    parts=$(git -C "$root" ls-tree --name-only "$commit" | grep -xE 'web|desktop|cmake|common|vault-format|product\.json' | tr '\n' ' ')
    # shellcheck disable=SC2086
    { git -C "$root" archive "$commit" $parts | tar -x -C "$dir/src" &&
      ln -s "$root/web/node_modules" "$dir/src/web/node_modules" &&
      (cd "$dir/src/web" && npx vite build --logLevel error && node bench/window-pages.mjs "$dir/pages") &&
      cmake -S "$dir/src/desktop/shell" -B "$dir/host" -DCMAKE_BUILD_TYPE=Release -DFERROLITH_BUILD_TESTS=OFF \
        -DFERROLITH_BENCH_PAGES="$dir/pages" &&
      cmake --build "$dir/host" --target ferrolith-bench-host -j2; } >"$T/old-build.log" 2>&1 || {
      echo "window: the interface of ${OLD_REF:-main} did not build (tail of the log:)" >&2; grep -v "^npm notice" "$T/old-build.log" | tail -5 >&2; return 1; }
  fi
  echo "$dir/host/ferrolith-bench-host"
}
RO=$T/reports-old; : > "$RO"
if OLD=$(old_host); then
  /usr/bin/python3 "$root/desktop/shell/tests/report_receiver.py" "$RO" > "$T/port-old" & pids+=($!)
  for i in $(seq 100); do [ -s "$T/port-old" ] && break; sleep 0.1; done
  "$OLD" "/__bench__/index.html?port=$(cat "$T/port-old")&runs=$runs" 2>"$T/host-old.err" & pids+=($!)
  for i in $(seq 6000); do grep -q '^done ' "$RO" && break; sleep 0.1; done
  kill "${pids[-1]}" 2>/dev/null
fi
export FERROLITH_CLI_BIN=$root/build/cli/ferrolith-cli FERROLITH_SERVER_BIN=$root/build/server/ferrolith-server
[ -x "$FERROLITH_CLI_BIN" ] && [ -x "$FERROLITH_SERVER_BIN" ] || { echo "window: no command line or sync server build (make cli server): no command-line figures"; unset FERROLITH_CLI_BIN; }
(cd "$root/web" && OLD_REPORTS=$RO OLD_LABEL=${OLD_REF:-main} node bench/window-report.mjs "$R" "$native" "$runs")

# The CPU of the web process on each screen left alone, and KeePassXC's with its database open.
if command -v WebKitWebDriver >/dev/null; then
  dport=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  WebKitWebDriver --port="$dport" >"$T/driver.log" 2>&1 & DPID=$!; pids+=($DPID)
  for i in $(seq 100); do curl -fs "http://127.0.0.1:$dport/status" >/dev/null && break; sleep 0.1; done
  hosts="this=$B/ferrolith-bench-host${OLD:+ ${OLD_REF:-main}=$OLD}"
  DRIVER="http://127.0.0.1:$dport" DRIVER_PID=$DPID HOSTS=$hosts node "$root/bench/window-idle.mjs" > "$T/idle" 2>"$T/idle.err" ||
    { echo "window: the idle figures failed: $(tail -2 "$T/idle.err")"; }
  kill "$DPID" 2>/dev/null
  if command -v keepassxc >/dev/null && printf 'benchpass\nbenchpass\n' | keepassxc-cli db-create -p "$T/idle.kdbx" >/dev/null 2>&1; then
    echo benchpass | keepassxc --pw-stdin "$T/idle.kdbx" >/dev/null 2>&1 & KP=$!; pids+=($KP)
    sleep 8
    ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{t += $1} END {printf "%.0f", t}'; }
    a=$(ns $KP); t0=$(date +%s%N); sleep "${SECONDS_PER_SCREEN:-10}"; b=$(ns $KP); t1=$(date +%s%N)
    awk -v c=$((b - a)) -v t=$((t1 - t0)) 'BEGIN {printf "idle keepassxc database_open %.1f\n", c / t * 100}' >> "$T/idle"
    kill $KP 2>/dev/null
  fi
  echo "CPU at rest, % of one core (median of the rounds; each round ${SECONDS_PER_SCREEN:-10} s after 2 s to settle):"
  awk '{printf "  %-12s %-20s %6s  %s\n", $2, $3, $4, $5 " " $6 " " $7}' "$T/idle"
else
  echo "window: WebKitWebDriver is missing: no idle figures"
fi
