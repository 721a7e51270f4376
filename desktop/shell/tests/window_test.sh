#!/usr/bin/env bash
# Window tests of the desktop program under Xvfb: the real GTK + WebKitGTK window, its page,
# its profile across restarts, the clipboard and downloads. Prints "ok - …"/"not ok - …"
# per check and "window: N passed, M failed" last. The look of the authentication screen
# against its reference picture: auth_look_test.sh.
#   window_test.sh <build folder>   (KEEP_T=1 keeps the temporary folder for a look afterwards)
set -uo pipefail
umask 022 # the usual default: modes that matter must come from the program itself
B=$(cd "${1:?build folder}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/../../../scripts/lib/common.sh"
source "$FERROLITH_ROOT/scripts/lib/xvfb.sh"
T=$(mktemp -d /tmp/ferrolith-window-test.XXXXXX)
passed=0 failed=0
pids=()
ok() { echo "ok - $1"; passed=$((passed + 1)); }
fail() { echo "not ok - $1${2:+: $2}"; failed=$((failed + 1)); }
# check "<what it checks>" '<shell condition>': the whole condition decides, && and all.
check() { if eval "$2"; then ok "$1"; else fail "$1"; fi; }
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  [ -n "${KEEP_T:-}" ] && echo "kept $T" || rm -rf "$T"
}
on_exit cleanup

# A display of our own.
xvfb_start || { fail "a private display starts"; echo "window: $passed passed, $failed failed"; exit 1; }

# A throw-away profile, home and download folder.
export HOME=$T/home XDG_DATA_HOME=$T/data XDG_CACHE_HOME=$T/cache XDG_CONFIG_HOME=$T/config
mkdir -p "$HOME" "$XDG_CONFIG_HOME"

# The test pages report to this receiver (the policy lets pages reach http://127.0.0.1:*).
R=$T/reports; : > "$R"
/usr/bin/python3 "$HERE/report_receiver.py" "$R" > "$T/port" & pids+=($!)
for i in $(seq 100); do [ -s "$T/port" ] && break; sleep 0.1; done
PORT=$(cat "$T/port")

report_of() { grep "^$1 " "$R" | tail -1 | cut -d' ' -f2-; }
wait_report() { # name seconds
  for i in $(seq $(( ${2:-20} * 10 ))); do grep -q "^$1 " "$R" && return 0; sleep 0.1; done; return 1
}
window_of() { # pid → the visible top-level window
  local w
  for i in $(seq 200); do
    w=$(xdotool search --all --onlyvisible --pid "$1" --name '^Ferrolith$' 2>/dev/null | head -1)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.1
  done
  return 1
}
close_and_wait() { # pid window → closes as the window manager's close box does
  "$B/close-window" "$2"
  for i in $(seq 150); do kill -0 "$1" 2>/dev/null || { wait "$1"; return $?; }; sleep 0.1; done
  kill "$1"; return 1
}
host() { "$B/ferrolith-window-test-host" "/__test__/probe.html?port=$PORT&$1" 2>>"$T/host.err" & }
json_has() { grep -q -- "$2" <<<"$1"; }

# --- the real program ------------------------------------------------------------------
"$B/ferrolith" 2>"$T/ferrolith.err" & P=$!
if W=$(window_of $P); then
  sleep 1
  geometry=$(xwininfo -id "$W")
  width=$(awk '/Width:/ {print $2}' <<<"$geometry"); height=$(awk '/Height:/ {print $2}' <<<"$geometry")
  check "window is titled Ferrolith" '[ "$(xdotool getwindowname "$W")" = "Ferrolith" ]'
  check "window opens at 1200x800 (got ${width}x$height)" '[ "$width" = 1200 ] && [ "$height" = 800 ]'
  xdotool windowsize "$W" 600 400; sleep 1
  geometry=$(xwininfo -id "$W")
  width=$(awk '/Width:/ {print $2}' <<<"$geometry"); height=$(awk '/Height:/ {print $2}' <<<"$geometry")
  check "window cannot shrink below 940x600 (got ${width}x$height)" '[ "$width" -ge 940 ] && [ "$height" -ge 600 ]'
  xdotool windowsize "$W" 1200 800; sleep 1.5
  mkdir -p "$B/test-output"
  # The interface may take a while to draw on a busy machine: wait up to 30 s for it.
  for i in $(seq 60); do
    import -window "$W" "$B/test-output/window.png" 2>/dev/null
    colours=$(identify -format '%k' "$B/test-output/window.png" 2>/dev/null || echo 0)
    [ "${colours:-0}" -ge 4 ] && break
    sleep 0.5
  done
  check "page is drawn ($colours colours, build/shell/test-output/window.png)" '[ "$colours" -ge 4 ]'
  check "profile lives in \$XDG_DATA_HOME/com.qorv.ferrolith" '[ -d "$XDG_DATA_HOME/com.qorv.ferrolith" ]'
  close_and_wait $P "$W"; rc=$?
  check "closing the window ends the program normally" '[ "$rc" = 0 ]'
else
  fail "the program opens its window" "$(head -3 "$T/ferrolith.err")"
  kill $P 2>/dev/null
fi

out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$B/ferrolith" 2>&1); rc=$?
check "start-up failure is reported and ends abnormally" \
  '[ "$rc" -ne 0 ] && grep -q "^error while running Qorv Vault: " <<<"$out"'

# --- the page's environment ------------------------------------------------------------
host "mode=page"; P=$!
if wait_report page 30; then
  r=$(report_of page)
  check "page is a secure context on ferrolith://localhost" \
    'json_has "$r" "\"secure\":true,\"origin\":\"ferrolith://localhost\""'
  check "Web Crypto AES-GCM works" 'json_has "$r" "\"crypto\":true"'
  check "policy refuses inline scripts and eval" \
    'json_has "$r" "\"evalRan\":false,\"inlineRan\":false,\"violation\":true"'
  check "policy refuses plain HTTP beyond loopback" 'json_has "$r" "\"plainHttpFetch\":\"refused\""'
  check "the page cannot be navigated to a file: address" 'wait_report stayed 10'
else
  fail "test page reports" "$(tail -3 "$T/host.err")"
fi
close_and_wait $P "$(window_of $P)" >/dev/null

# --- what the policy lets scripts do, in the page and in a module worker ----------------
"$B/ferrolith-window-test-host" "/__test__/policy.html?port=$PORT&foreign=http://127.0.0.1:$PORT/foreign.js" \
  2>>"$T/host.err" & P=$!
if wait_report policy 60; then
  r=$(report_of policy)
  for scope in page worker; do
    s=$(python3 -c 'import json,sys; print(json.dumps(json.loads(sys.argv[1]).get(sys.argv[2]), separators=(",", ":")))' "$r" "$scope")
    check "$scope: WebAssembly instantiates and runs under the policy" 'json_has "$s" "\"wasmInstantiate\":\"5\""'
    check "$scope: SIMD WebAssembly (the key derivation's) instantiates and runs" 'json_has "$s" "\"wasmSimd\":\"7\""'
    check "$scope: eval and new Function stay refused" \
      'json_has "$s" "\"eval\":\"refused: EvalError\",\"newFunction\":\"refused: EvalError\""'
    check "$scope: a script of another origin is refused though it loads" \
      'json_has "$s" "\"foreignFetch\":\"200\",\"foreignImport\":\"refused:"'
  done
  check "page: inline scripts stay refused" 'json_has "$r" "\"inlineScript\":\"refused: script-src"'
else
  fail "policy page reports" "$(tail -3 "$T/host.err")"
fi
close_and_wait $P "$(window_of $P)" >/dev/null

# --- nothing stored is lost at close ----------------------------------------------------
# A value written just before the close, and a page writing continuously when the close
# comes, are both found by the next run: in local storage, and in IndexedDB (where the
# interface keeps the vault), each write reported once its transaction has completed.
# survives_close <the probe's mode prefix: "" or "idb-"> → what was lost, in $lost
survives_close() {
  local m=$1 round value got last disk
  lost=""
  for round in 1 2; do
    sed -i '/^written /d;/^read /d' "$R"
    value="${m}once-$round-$RANDOM"
    host "mode=${m}write&value=$value"; P=$!
    wait_report written 30 && close_and_wait $P "$(window_of $P)"
    host "mode=${m}read"; P=$!
    wait_report read 30; got=$(report_of read)
    close_and_wait $P "$(window_of $P)"
    json_has "$got" "\"$value\"" || lost+=" once:$value→$got"

    sed -i '/^streamed /d;/^read /d' "$R"
    host "mode=${m}stream&value=s$round"; P=$!
    wait_report streamed 30; sleep "0.$((RANDOM % 8 + 1))"
    close_and_wait $P "$(window_of $P)"
    last=$(grep '^streamed ' "$R" | sed -n 's/.*"n":\([0-9]*\).*/\1/p' | sort -n | tail -1)
    if [ -z "$m" ]; then
      # On disk the moment the program has ended, not only after WebKit's helpers finish later.
      disk=$(/usr/bin/python3 "$HERE/read_local_storage.py" \
        "$XDG_DATA_HOME/com.qorv.ferrolith/localstorage/ferrolith_localhost_0.localstorage" probe 2>&1)
      disk=${disk##*-}
      [ -n "$disk" ] && [ "$disk" -ge "${last:-1}" ] 2>/dev/null || lost+=" disk:$last→${disk:-none}"
    fi
    host "mode=${m}read"; P=$!
    wait_report read 30; got=$(report_of read | sed -n 's/.*"s[0-9]*-\([0-9]*\)".*/\1/p')
    close_and_wait $P "$(window_of $P)"
    [ -n "$got" ] && [ "$got" -ge "${last:-1}" ] || lost+=" stream:$last→${got:-none}"
  done
}
survives_close ""
check "local storage written right before closing survives a restart" '[ -z "$lost" ]'
[ -n "$lost" ] && echo "#  lost:$lost"
survives_close idb-
check "IndexedDB written right before closing survives a restart" '[ -z "$lost" ]'
[ -n "$lost" ] && echo "#  lost:$lost"
check "IndexedDB of the private origin is kept in the profile" \
  '[ -n "$(find "$XDG_DATA_HOME/com.qorv.ferrolith" -ipath "*indexeddb*" -type f 2>/dev/null | head -1)" ]'

# --- every exit takes the safe close path -------------------------------------------------
# A value saved just before SIGTERM (what a logout sends), SIGINT or SIGHUP is found at the
# next start, and the program ends normally.
for sig in TERM INT HUP; do
  sed -i '/^written /d;/^read /d' "$R"
  value="sig$sig-$RANDOM"
  host "mode=write&value=$value"; P=$!
  if wait_report written 30; then
    kill -s "$sig" "$P"
    for i in $(seq 150); do kill -0 "$P" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$P" 2>/dev/null && kill -KILL "$P" # did not end within 15 s: fails below
    wait "$P"; rc=$?
    host "mode=read"; P2=$!
    wait_report read 30; got=$(report_of read)
    close_and_wait $P2 "$(window_of $P2)" >/dev/null
    check "SIG$sig right after a save ends normally (exit $rc) and the value is there at the next start" \
      '[ "$rc" = 0 ] && json_has "$got" "\"$value\""'
  else
    fail "SIG$sig test page reports"; kill "$P" 2>/dev/null
  fi
done

# --- one window per profile --------------------------------------------------------------
visible() { xdotool search --all --onlyvisible --pid "$1" --name '^Ferrolith$' >/dev/null 2>&1; }
host "mode=page"; A=$!
XDG_DATA_HOME=$T/data-other "$B/ferrolith-window-test-host" "/__test__/probe.html?port=$PORT&mode=page" \
  2>>"$T/host.err" & O=$!
WA=$(window_of $A); WO=$(window_of $O)
check "two profiles each open a window of their own" '[ -n "$WA" ] && [ -n "$WO" ] && kill -0 $A && kill -0 $O'
close_and_wait $O "$WO" >/dev/null

# A second launch on the same profile hands over and ends; the running window, hidden
# beforehand, is shown again.
xdotool windowunmap --sync "$WA"; visible $A && hidden=no || hidden=yes
timeout 20 "$B/ferrolith-window-test-host" "/__test__/probe.html?port=$PORT&mode=read" 2>>"$T/host.err"; rc=$?
for i in $(seq 100); do visible $A && break; sleep 0.1; done
check "a second launch on one profile hands over and ends (exit $rc)" \
  '[ "$rc" = 0 ] && kill -0 $A && [ "$(pgrep -c -f "ferrolith-window-test-host.*port=$PORT")" = 1 ]'
check "the running window, hidden before, is presented to the second launch" '[ $hidden = yes ] && visible $A'

# A launch while the window is closing waits for the profile and opens a window of its own.
# The close is under way once the window is hidden; a launch before that is handed to the
# running window, as any second launch is.
"$B/close-window" "$WA"
for i in $(seq 100); do visible $A || break; sleep 0.1; done
host "mode=page"; N=$!
WN=$(window_of $N)
wait "$A"; rc=$?
check "a launch during the close opens its own window once the first has ended (exit $rc)" \
  '[ "$rc" = 0 ] && [ -n "$WN" ] && kill -0 $N'
close_and_wait $N "$WN" >/dev/null

# --- downloads --------------------------------------------------------------------------
host "mode=download&value=%7B%22items%22%3A%5B%5D%7D"; P=$!
first="$HOME/Downloads/qorv-vault-export-2026-01-01.json"
second="$HOME/Downloads/qorv-vault-export-2026-01-01 (1).json"
wait_report downloaded 30
for i in $(seq 150); do [ -s "$first" ] && [ -s "$second" ] && break; sleep 0.1; done
close_and_wait $P "$(window_of $P)" >/dev/null
check "downloads land in the download folder without overwriting" \
  '[ "$(cat "$first" 2>/dev/null)" = "{\"items\":[]}" ] && [ "$(cat "$second" 2>/dev/null)" = "{\"items\":[]}" ]'
# The test runs with a permissive umask: the mode must come from the program itself.
check "exports are created readable by their owner only (got $(stat -c %a "$first" "$second" 2>&1 | tr '\n' ' '))" \
  '[ "$(stat -c %a "$first")" = 600 ] && [ "$(stat -c %a "$second")" = 600 ]'

# --- the clipboard is cleared 25 s after a copy -----------------------------------------
secret="clip-$RANDOM$RANDOM"
host "mode=clip&value=$secret"; P=$!
if wait_report ready 30 && W=$(window_of $P); then
  xdotool mousemove --window "$W" 600 400 click 1
  wait_report copied 10; sleep 0.5
  during=$(timeout 5 xclip -o -selection clipboard 2>/dev/null)
  check "a copy reaches the system clipboard" '[ "$during" = "$secret" ]'
  wait_report cleared 40; sleep 0.5
  after=$(timeout 5 xclip -o -selection clipboard 2>/dev/null)
  check "the clipboard is empty 25 s after the copy (no user gesture then)" \
    '[ -z "$after" ] && json_has "$(report_of cleared)" "\"ok\":true"'
  close_and_wait $P "$W" >/dev/null
else
  fail "clipboard test page starts"
  kill $P 2>/dev/null
fi

# --- the page's confirm() is the product's own dialog -------------------------------------
dialog_of() { # pid → the visible dialog window of that process
  local w
  for i in $(seq 100); do
    for w in $(xdotool search --all --onlyvisible --pid "$1" --name '.' 2>/dev/null); do
      xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q DIALOG && { echo "$w"; return 0; }
    done
    sleep 0.1
  done
  return 1
}
host "mode=confirm"; P=$!
if wait_report ready 30 && D=$(dialog_of $P); then
  title=$(xprop -id "$D" WM_NAME 2>/dev/null | sed -n 's/^WM_NAME([A-Z_]*) = "\(.*\)"$/\1/p')
  check "the confirm dialog is titled with the product's name (got \"$title\")" '[ "$title" = "Ferrolith" ]'
  check "the confirm dialog carries the product's icon" 'xprop -id "$D" _NET_WM_ICON 2>/dev/null | grep -Eq "Icon \(32 x 32\)|icon size: 32 by 32"'
  [ -n "${FERROLITH_SCREENS:-}" ] && import -window root "$FERROLITH_SCREENS/script-dialog-window.png" 2>/dev/null
  xdotool windowfocus --sync "$D" 2>/dev/null; xdotool key --clearmodifiers Return
  wait_report first 15
  check "Enter takes the safe answer, Cancel" 'json_has "$(report_of first)" "\"answer\":false"'
  if D=$(dialog_of $P); then
    xdotool windowfocus --sync "$D" 2>/dev/null; xdotool key --clearmodifiers alt+o
    wait_report second 15
    check "OK answers yes" 'json_has "$(report_of second)" "\"answer\":true"'
  else
    fail "the second confirm dialog shows"
  fi
  close_and_wait $P "$(window_of $P)" >/dev/null
else
  fail "the confirm dialog shows as a dialog window"
  kill $P 2>/dev/null
fi

echo "window: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
