#!/usr/bin/env bash
# Draws the window icon assets/quenvarro.ico: the sidebar's logo tile, a
# rounded square in the theme's accent colour with "QV" in white, at the
# sizes Windows picks from (16 to 256 pixels). Needs ImageMagick and
# fonts-dejavu-core (both in scripts/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

accent="#7C5CFC"   # COLORS.accent in src/ui/theme.h
text="#FFFFFF"
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
# The tile in the sidebar is 46 px with a radius of 14; the same proportion.
size=256
radius=78

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

convert -size "${size}x${size}" xc:none \
  -fill "$accent" -draw "roundrectangle 0,0 $((size - 1)),$((size - 1)) $radius,$radius" \
  -font "$font" -pointsize 118 -fill "$text" -gravity center -annotate +0+2 "QV" \
  "$work/tile.png"

# No time stamps inside, so the file only changes when the drawing does.
convert "$work/tile.png" -strip -depth 8 -define png:exclude-chunks=date,time \
  -define icon:auto-resize=256,128,64,48,32,24,16 assets/quenvarro.ico
echo "wrote assets/quenvarro.ico"
