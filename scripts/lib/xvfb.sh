# A private X display for window tests and benchmarks. Xvfb picks a free display number
# itself (-displayfd), so two runs on one machine never race for the same one.
# Source common.sh first.
#
#   xvfb_start [screen geometry, default 1600x1000x24]
#     Starts Xvfb, waits until it accepts connections, exports DISPLAY and sets XVFB_PID;
#     registers the stop with on_exit. Fails (status 1) when Xvfb is missing or does not start
#     within 20 s.
#   xvfb_stop

xvfb_start() {
  command -v Xvfb >/dev/null || { echo "xvfb: Xvfb is missing (install xvfb)" >&2; return 1; }
  local ready number deadline
  ready=$(mktemp)
  # Xvfb writes the display number it took, then a newline, once it accepts connections.
  Xvfb -displayfd 3 -screen 0 "${1:-1600x1000x24}" -nolisten tcp 3>"$ready" >/dev/null 2>&1 &
  XVFB_PID=$!
  deadline=$((SECONDS + 20))
  while [ $SECONDS -lt $deadline ] && kill -0 "$XVFB_PID" 2>/dev/null; do
    if [ "$(wc -l <"$ready")" -ge 1 ]; then
      number=$(head -1 "$ready")
      rm -f "$ready"
      export DISPLAY=":$number"
      on_exit xvfb_stop
      return 0
    fi
    sleep 0.05
  done
  rm -f "$ready"
  kill "$XVFB_PID" 2>/dev/null
  XVFB_PID=""
  echo "xvfb: the display did not start" >&2
  return 1
}

xvfb_stop() {
  [ -n "${XVFB_PID:-}" ] || return 0
  kill "$XVFB_PID" 2>/dev/null
  wait "$XVFB_PID" 2>/dev/null
  XVFB_PID=""
}
