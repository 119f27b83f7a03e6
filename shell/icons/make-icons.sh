#!/usr/bin/env bash
# Renders the packaging icons from icon.svg with Debian tools:
#   rsvg-convert (librsvg2-bin), png2icns (icnsutils), icotool (icoutils).
# The outputs are committed; run this again after changing icon.svg.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

render() {  # render <size> <output>
  rsvg-convert --format=png --width="$1" --height="$1" --keep-aspect-ratio \
    --output="$2" "$here/icon.svg"
}

# The packaging set.
render 32 "$here/32x32.png"
render 128 "$here/128x128.png"
render 256 "$here/128x128@2x.png"

# The window icon is decoded from 32x32.png at build time and must be RGBA.
colour_type=$(od -An -tu1 -j25 -N1 "$here/32x32.png" | tr -d ' ')
if [[ "$colour_type" != 6 ]]; then
  echo "make-icons: 32x32.png has PNG colour type $colour_type, not RGBA (6)" >&2
  exit 1
fi

# macOS icon set: the sizes png2icns stores as PNG-compressed members.
for size in 16 32 48 128 256 512; do render "$size" "$work/icon_$size.png"; done
png2icns "$here/icon.icns" "$work"/icon_{16,32,48,128,256,512}.png >/dev/null

# Windows icon: small sizes as bitmaps, 256 as an embedded PNG.
icotool --create --output="$here/icon.ico" \
  "$work"/icon_{16,32,48}.png --raw="$work/icon_256.png"
