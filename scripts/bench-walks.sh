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
"$build/bench/bench_fat_tree" 1000000
echo
"$build/bench/bench_log" 1000000
