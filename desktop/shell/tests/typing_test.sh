#!/usr/bin/env bash
# Typing into the real window through the X server, at a person's pace, while a one-time code
# is shown underneath (webdriver/typing.mjs), and clicks that come while the page is still busy
# with keys typed before them (webdriver/input-order.mjs). Prints "typing: N passed, M failed"
# last.
#   typing_test.sh <shell build folder>   (TYPING_HOST=path tries another build's test host)
set -uo pipefail
umask 022
B=$(cd "${1:?shell build folder}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/../../../scripts/lib/common.sh"
source "$FERROLITH_ROOT/scripts/lib/xvfb.sh"
T=$(mktemp -d /tmp/ferrolith-typing.XXXXXX)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$T"; }
on_exit cleanup
give_up() { echo "not ok - $1"; echo "typing: 0 passed, 1 failed"; exit 1; }

command -v WebKitWebDriver >/dev/null || give_up "WebKitWebDriver is missing (webkit2gtk-driver)"
command -v xdotool >/dev/null || give_up "xdotool is missing"
xvfb_start || give_up "a private display starts"
export HOME=$T/home XDG_DATA_HOME=$T/data XDG_CACHE_HOME=$T/cache XDG_CONFIG_HOME=$T/config
mkdir -p "$HOME" "$XDG_CONFIG_HOME"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
WebKitWebDriver --port="$port" >"$T/driver.log" 2>&1 & pids+=($!)
for i in $(seq 100); do curl -fs "http://127.0.0.1:$port/status" >/dev/null && break; sleep 0.1; done

mkdir -p "$B/test-output/typing"
# Each script ends with "<name>: N passed, M failed"; the sum is this suite's last line.
passed=0 failed=0
for script in typing input-order; do
  DRIVER="http://127.0.0.1:$port" HOST="${TYPING_HOST:-$B/ferrolith-window-test-host}" \
    SHOTS="$B/test-output/typing" node "$HERE/webdriver/$script.mjs" 2>&1 | tee "$T/out"
  line=$(grep -E '^[a-z-]+: [0-9]+ passed, [0-9]+ failed' "$T/out" | tail -1)
  if [ -n "$line" ]; then
    passed=$((passed + $(awk '{print $2}' <<<"$line"))); failed=$((failed + $(awk '{print $4}' <<<"$line")))
  else
    failed=$((failed + 1))
  fi
done
echo "typing: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
