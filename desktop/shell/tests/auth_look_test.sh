#!/usr/bin/env bash
# The authentication screen in the real window looks as the reference picture shows: the
# cheap drawing of its glows and shadows must not change what the user sees. The window is
# started with animations off (GTK's setting, which the page sees as reduced motion), so the
# blinking cursor and the breathing dot stand still, then its pixels are compared with
# ImageMagick. Prints "ok - …"/"not ok - …" and "look: N passed, M failed" last.
#   auth_look_test.sh <build folder> [picture to write instead of comparing]
# Thresholds: mean absolute difference under 0.5 % of full scale, and under 1 % of the
# pixels off by more than 8 levels (of 255) in any channel.
set -uo pipefail
B=$(cd "${1:?build folder}" && pwd)
OUT=${2:-}
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/../../../scripts/lib/common.sh"
source "$FERROLITH_ROOT/scripts/lib/xvfb.sh"
REFERENCE=$HERE/fixtures/auth-window-reference.png
MAX_MEAN=0.005 MAX_SHARE=0.01 LEVELS=8
T=$(mktemp -d /tmp/ferrolith-auth-look.XXXXXX)
passed=0 failed=0
pids=()
ok() { echo "ok - $1"; passed=$((passed + 1)); }
fail() { echo "not ok - $1${2:+: $2}"; failed=$((failed + 1)); }
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$T"; }
on_exit cleanup
finish() { echo "look: $passed passed, $failed failed"; [ "$failed" -eq 0 ]; exit $?; }

xvfb_start || { fail "a private display starts"; finish; }
export HOME=$T/home XDG_DATA_HOME=$T/data XDG_CACHE_HOME=$T/cache XDG_CONFIG_HOME=$T/config
mkdir -p "$HOME" "$XDG_CONFIG_HOME/gtk-3.0"
printf "[Settings]\ngtk-enable-animations=false\ngtk-cursor-blink=false\n" > "$XDG_CONFIG_HOME/gtk-3.0/settings.ini"

"$B/ferrolith" 2>"$T/ferrolith.err" & P=$!; pids+=($P)
W=""
for i in $(seq 300); do
  W=$(xdotool search --all --onlyvisible --pid "$P" --name '^Ferrolith$' 2>/dev/null | head -1)
  [ -n "$W" ] && break
  sleep 0.1
done
[ -n "$W" ] || { fail "the window opens"; finish; }
# Drawn once the page shows many colours; then two pictures a second apart must agree, so
# no late font or image is still arriving.
shot=$T/shot.png
for i in $(seq 120); do
  import -window "$W" "$T/a.png" 2>/dev/null
  colours=$(identify -format '%k' "$T/a.png" 2>/dev/null || echo 0)
  if [ "${colours:-0}" -ge 200 ]; then
    sleep 1
    import -window "$W" "$shot" 2>/dev/null
    [ "$(compare -metric AE "$T/a.png" "$shot" null: 2>&1)" = 0 ] && break
  fi
  sleep 0.5
done
[ -s "$shot" ] || { fail "the window shows the authentication screen"; finish; }

if [ -n "$OUT" ]; then cp "$shot" "$OUT"; ok "picture written to $OUT"; finish; fi

# Mean absolute difference over the colour channels (0..1), and the share of pixels whose
# largest channel difference exceeds LEVELS.
diff=$T/diff.png
convert "$REFERENCE" "$shot" -alpha off -compose difference -composite "$diff"
mean=$(convert "$diff" -format '%[fx:mean]' info:)
share=$(convert "$diff" -separate -evaluate-sequence max -threshold "$(awk -v l=$LEVELS 'BEGIN {print (l + 0.5) * 100 / 255}')%" -format '%[fx:mean]' info:)
echo "# window: mean absolute difference $mean of full scale, $share of the pixels off by more than $LEVELS levels"
awk -v m="$mean" -v x=$MAX_MEAN 'BEGIN {exit !(m < x)}' \
  && ok "mean difference from the reference $mean < $MAX_MEAN" \
  || fail "mean difference from the reference $mean < $MAX_MEAN"
awk -v s="$share" -v x=$MAX_SHARE 'BEGIN {exit !(s < x)}' \
  && ok "share of pixels off by more than $LEVELS levels $share < $MAX_SHARE" \
  || fail "share of pixels off by more than $LEVELS levels $share < $MAX_SHARE"
finish
