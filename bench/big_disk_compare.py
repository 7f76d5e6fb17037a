#!/usr/bin/env python3
"""A 3 TB disk side by side with The Sleuth Kit and cat, run on demand.

  big_disk_compare.py WORK SALVORA [--runs N] [--window BENCH]

Makes (once, in WORK) a sparse 3 TB GPT disk, as external drives ship, whose
one partition starts past sector 2^32 and holds a 2 GB NTFS volume with 500
files in folders beside a 1.5 GB file (filled through ntfs-3g). Then, page
cache warm, times the median of N runs of:
  salvora scan --partition 1 --mode standard --files   vs  fls -r -p -o START
  salvora scan --mode professional over 4 GiB of the range   vs  cat of the same bytes
and prints each pair's wall times and their ratio (ours / peer). With
--window, the window benchmark BENCH (bench_window_disk) reports the road to
the browse page after the walk on the same disk."""
import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from walk_compare import make_ntfs, run, timed  # noqa: E402

SECTOR = 512
DISK_BYTES = 3_000_592_982_016  # a "3 TB" drive
START = (1 << 32) + 2048        # the partition's first sector, past 2^32
SWEEP_SECTORS = (4 << 30) // SECTOR


def make_disk(work):
    img = os.path.join(work, "3tb.img")
    if os.path.exists(img):
        return img
    part = make_ntfs(work, "vol.img", 2048, 500, 40, big=1500 << 20)
    # make_ntfs leaves an MBR disk with the volume at sector 2048: take the volume.
    size = os.path.getsize(part) - 2048 * SECTOR * 2
    with open(img, "wb") as f:
        f.truncate(DISK_BYTES)
    run(["sgdisk", "-n", "1:%d:%d" % (START, START + size // SECTOR - 1), "-t", "1:0700", img])
    run(["dd", "if=" + part, "of=" + img, "bs=1M", "skip=%d" % (2048 * SECTOR), "iflag=skip_bytes,count_bytes",
         "count=%d" % size, "seek=%d" % (START * SECTOR), "oflag=seek_bytes", "conv=notrunc,sparse", "status=none"])
    os.unlink(part)
    return img


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("work")
    ap.add_argument("salvora")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--window")
    a = ap.parse_args()
    os.makedirs(a.work, exist_ok=True)
    img = make_disk(a.work)
    sv = a.salvora
    same = "dd if='%s' bs=1M iflag=skip_bytes,count_bytes skip=%d count=%d status=none > /dev/null" % (
        img, START * SECTOR, SWEEP_SECTORS * SECTOR)
    subprocess.run(same, shell=True, check=True)  # page cache warm
    rows = []
    ours = timed([sv, "scan", img, "--partition", "1", "--mode", "standard", "--files"], a.runs)
    peer = timed(["fls", "-r", "-p", "-o", str(START), img], a.runs)
    rows.append(("standard NTFS walk and listing vs fls -r -p -o", ours, peer))
    ours = timed([sv, "scan", img, "--mode", "professional", "--fs", "NTFS", "--start", str(START), "--end",
                  str(START + SWEEP_SECTORS)], a.runs)
    peer = timed(same, a.runs, shell=True)
    rows.append(("professional sweep of 4 GiB vs cat of the same bytes", ours, peer))
    w = max(len(r[0]) for r in rows)
    print("%-*s %9s %9s %7s" % (w, "work (3 TB disk, volume past sector 2^32)", "ours s", "peer s", "ratio"))
    for name, o, p in rows:
        print("%-*s %9.3f %9.3f %6.2fx" % (w, name, o, p, o / p))
    if a.window:
        subprocess.run([a.window, img, "1"], check=True)


if __name__ == "__main__":
    main()
