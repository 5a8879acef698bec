#!/usr/bin/env bash
# Redraws the window's pictures and renders the application icon: the PNGs from 16 to
# 256 px and the Windows .ico (48/32/16 px images in 16 and 256 colours) all come from the
# one drawing app/icons/tovra-rf-tool.svg, which is also installed as the scalable icon.
# Needs qt6-base-dev, librsvg2-bin (rsvg-convert) and ImageMagick.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck disable=SC2046
g++ -std=c++20 -O1 -fPIC -o "$work/draw_artwork" "$ROOT/scripts/artwork/draw_artwork.cpp" \
    $(pkg-config --cflags --libs Qt6Gui)
QT_QPA_PLATFORM=offscreen "$work/draw_artwork" "$work"
cp "$work/module.jpg" "$work/logo.jpg" "$ROOT/ui/resources/"

svg=$ROOT/app/icons/tovra-rf-tool.svg
for size in 16 22 24 32 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" "$svg" -o "$work/icon-$size.png"
    # Without the time and the rendering tool's text, the same drawing gives the same bytes.
    convert "$work/icon-$size.png" -strip "PNG32:$ROOT/app/icons/tovra-rf-tool-$size.png"
done
python3 "$ROOT/scripts/artwork/make-ico.py" "$ROOT/app/tovra-rf-tool.ico" \
    "$ROOT/app/icons/tovra-rf-tool-48.png" "$ROOT/app/icons/tovra-rf-tool-32.png" \
    "$ROOT/app/icons/tovra-rf-tool-16.png"
echo "artwork written to ui/resources, app/icons and app/tovra-rf-tool.ico"
