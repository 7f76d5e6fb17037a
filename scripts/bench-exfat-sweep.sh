#!/usr/bin/env bash
# The professional sweep of a 2 GB exFAT card beside cat of it, run on demand
# (not in CI): page cache warm, cat and the sweep one after the other in each
# round, the load average and the ratio (sweep / cat) of every round, then the
# medians. The card is mkfs.exfat on 2 GB and random data from 256 MiB on, as
# pictures and videos fill one, so cat reads no holes.
#   scripts/bench-exfat-sweep.sh [WORK] [BUILD] [RUNS]   (default WORK=/tmp/salvora-sweep-bench, BUILD=build, RUNS=7)
# The image (2 GiB) is made once and kept in WORK; remove it afterwards.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-/tmp/salvora-sweep-bench}
build=${2:-$here/build}
runs=${3:-7}
image=$work/card.img
mkdir -p "$work"
if [ ! -f "$image" ]; then
  truncate -s 2G "$image"
  mkfs.exfat "$image" >/dev/null
  dd if=/dev/urandom of="$image" bs=16M seek=16 count=112 conv=notrunc status=none
fi
cat "$image" >/dev/null
python3 - "$image" "$build/cli/salvora" "$runs" <<'EOF'
import os, statistics, subprocess, sys, time
image, salvora, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
def seconds(*cmd):
    t = time.monotonic()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.monotonic() - t
cats, sweeps, ratios = [], [], []
for r in range(runs):
    load = os.getloadavg()[0]
    c = seconds("cat", image)
    s = seconds(salvora, "--quiet", "scan", image, "--mode", "professional")
    cats.append(c); sweeps.append(s); ratios.append(s / c)
    print(f"run {r + 1}: load {load:.2f}  cat {c:.3f} s  sweep {s:.3f} s  ratio {s / c:.2f}")
print(f"median: cat {statistics.median(cats):.3f} s  sweep {statistics.median(sweeps):.3f} s  "
      f"ratio {statistics.median(ratios):.2f} (goal: 1.5 at most)")
EOF
