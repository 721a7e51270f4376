#!/usr/bin/env bash
# Renders ferrolith.svg to the PNG sizes of the icon theme with Debian's Chromium (headless).
# The PNGs are committed; run this again after changing the artwork.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for size in 16 24 32 48 64 128 256; do
  cat > "$tmp/icon.html" <<HTML
<!doctype html><html><body style="margin:0;background:transparent">
<img src="file://$PWD/ferrolith.svg" width="$size" height="$size" style="display:block"></body></html>
HTML
  chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --default-background-color=00000000 \
    --window-size=$size,$size --screenshot="$tmp/out.png" "file://$tmp/icon.html" >/dev/null 2>&1
  convert "$tmp/out.png" -crop ${size}x${size}+0+0 +repage -strip "PNG32:ferrolith-$size.png"
done
