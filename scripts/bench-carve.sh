#!/usr/bin/env bash
# Raw carving benchmark, run on demand (not in CI): a disk image of at least
# 2 GiB holding hundreds of documents saved by LibreOffice and archives made
# by zip and Python among random data, carved by salvora (default mode and
# --any-zip), photorec and foremost, with cat of the same image for scale.
#   scripts/bench-carve.sh [WORK] [BUILD]    (default WORK=/tmp/salvora-carve-bench, BUILD=build)
# Needs soffice (LibreOffice), photorec (testdisk) and foremost installed;
# documents are made once and kept in WORK/docs. Remove WORK afterwards.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-/tmp/salvora-carve-bench}
build=${2:-$here/build}
mkdir -p "$work"
if [ ! -d "$work/docs/doc" ]; then
  python3 "$here/scripts/make-office-docs.py" "$work/docs" 110 --seed 7 --max-kib 3000 --kinds doc,xls,ppt
  python3 "$here/scripts/make-office-docs.py" "$work/docs" 25 --seed 8 --max-kib 1500 --kinds docx,xlsx,pptx
fi
[ -f "$work/disk.img" ] || python3 "$here/bench/carve_compare.py" image "$work" "$work/docs"
python3 "$here/bench/carve_compare.py" run "$work" "$build/cli/salvora" "$build/inventory-tool/Tavrin"
