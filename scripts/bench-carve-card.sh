#!/usr/bin/env bash
# Raw carving benchmark of a formatted camera card, run on demand (not in
# CI): a 2 GiB FAT32 card filled with pictures, videos and audio made by
# ImageMagick and ffmpeg, quick-formatted, then carved by salvora, photorec
# and foremost, with cat of the same image for scale. Prints per tool and
# type the files found, exact and damaged, and the time.
#   scripts/bench-carve-card.sh [WORK] [BUILD] [GiB]
# Needs imagemagick, ffmpeg, testdisk (photorec) and foremost installed; the
# card is made once and kept in WORK. Remove WORK afterwards.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-/tmp/salvora-card-bench}
build=${2:-$here/build}
gib=${3:-2}
mkdir -p "$work"
[ -f "$work/card.img" ] || python3 "$here/bench/card_compare.py" image "$work" --gib "$gib"
python3 "$here/bench/card_compare.py" run "$work" "$build/cli/salvora" "$build/inventory-tool/Tavrin"
