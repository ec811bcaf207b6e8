#!/usr/bin/env bash
# Usage: packaging/icons/make-icons.sh [OUTDIR]
#
# Makes the programs' menu icons from their own pictures (docs/<program>.png)
# with ImageMagick's convert: a square part of each picture, scaled to the
# hicolor theme's sizes 16, 32, 48, 64, 128 and 256 px. Writes
# OUTDIR/hicolor/<N>x<N>/apps/<program>.png; OUTDIR defaults to the folder of
# this script, where the icons the project installs are kept. The PNGs are
# stripped of dates and profiles, so running it again gives the same bytes.
#   curvelab:  a stretch of the curve with its control points; the smaller
#              the icon, the more the strokes are thickened before scaling,
#              so the zigzag stays visible at 16 px.
#   wavefield: a part of the field, smaller for small icons so the waves'
#              rings stay apart.
#   cloudsky:  the middle 512x512 of the sky.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
docs="$here/../../docs"
out="${1:-$here}"

for size in 16 32 48 64 128 256; do
  dir="$out/hicolor/${size}x${size}/apps"
  mkdir -p "$dir"
  # PNG output without time chunks or colour profiles, always 8-bit RGB.
  png=(-strip -define png:exclude-chunks=date,time -define png:color-type=2 -depth 8)

  thicken=$((256 / size))
  convert "$docs/curvelab.png" -crop 320x320+380+110 +repage \
    -morphology Erode "Disk:$thicken" -resize "${size}x${size}" "${png[@]}" "$dir/curvelab.png"

  side=$((size * 4)); ((side < 96)) && side=96; ((side > 300)) && side=300
  convert "$docs/wavefield.png" -crop "${side}x${side}+300+150" +repage \
    -resize "${size}x${size}" "${png[@]}" "$dir/wavefield.png"

  convert "$docs/cloudsky.png" -crop 512x512+128+0 +repage \
    -resize "${size}x${size}" "${png[@]}" "$dir/cloudsky.png"
done
