#!/usr/bin/env bash
# Walks, saves and in-memory scale, run on demand (not in CI): salvora beside
# The Sleuth Kit and cat on the same images in one run, printing the ratios,
# then the 1,000,000-folder tree build and log load.
#   scripts/bench-walks.sh [WORK] [BUILD] [RUNS]   (default WORK=/tmp/salvora-walk-bench, BUILD=build, RUNS=3)
# Images are made once and kept in WORK (about 7.5 GB); remove it afterwards.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-/tmp/salvora-walk-bench}
build=${2:-$here/build}
runs=${3:-3}
python3 "$here/bench/walk_compare.py" "$work" "$build/cli/salvora" --runs "$runs"
echo
# exFAT: the engine's walk and whole-volume save beside fls -r -p and
# tsk_recover -e (bench_exfat), then the program itself on the same image: a
# standard scan, a whole save and a professional sweep beside cat.
exfat=$work/exfat
[ -f "$exfat/exfat.img" ] || "$build/bench/bench_exfat" --make "$exfat"
"$build/bench/bench_exfat" "$exfat/exfat.img" --runs "$runs" --out "$work/exfat-out"
seconds() {
  python3 -c 'import subprocess, sys, time
t = time.monotonic(); subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print(time.monotonic() - t)' "$@"
}
rm -rf "$work/exfat-save"
scan=$(seconds "$build/cli/salvora" --quiet scan "$exfat/exfat.img" --mode standard --files)
fls=$(seconds fls -r -p "$exfat/exfat.img")
save=$(seconds "$build/cli/salvora" --quiet save "$exfat/exfat.img" --mode standard --to "$work/exfat-save")
rm -rf "$work/exfat-tsk"
tsk=$(seconds tsk_recover -e "$exfat/exfat.img" "$work/exfat-tsk")
sweep=$(seconds "$build/cli/salvora" --quiet scan "$exfat/exfat.img" --mode professional)
cat=$(seconds cat "$exfat/exfat.img")
printf 'exFAT salvora scan %.3f s / fls -r -p %.3f s\n' "$scan" "$fls"
printf 'exFAT salvora save %.3f s / tsk_recover -e %.3f s\n' "$save" "$tsk"
printf 'exFAT professional sweep %.3f s / cat %.3f s\n' "$sweep" "$cat"
rm -rf "$work/exfat-save" "$work/exfat-tsk"
echo
"$build/bench/bench_fat_tree" 1000000
echo
"$build/bench/bench_log" 1000000
