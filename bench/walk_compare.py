#!/usr/bin/env python3
"""Walks and saves side by side with The Sleuth Kit, run on demand.

  walk_compare.py WORK SALVORA [--runs N]

Makes (once, in WORK) disk images with one partition each: FAT16 and FAT32
volumes with a few hundred files in folders, an NTFS volume with 500 files
(filled through ntfs-3g), a FAT32 volume holding one 400 MB file, and volumes
of about 2 GB of each kind (the same trees beside a 1.5 GB file) for the
sweeps, where the program's fixed start-up no longer hides the rate. Then,
page cache warm, times the median of N runs of:
  salvora scan --mode standard --files   vs  fls -r -p
  salvora save --mode standard           vs  tsk_recover -e
  salvora save of the large file         vs  cat of the same bytes
  salvora scan --mode professional       vs  cat of the image (small and 2 GB)
and prints each pair's wall times and their ratio (ours / peer). Saved files
are compared with what tsk_recover wrote. Needs mkfs.fat, mtools, mkntfs,
ntfs-3g (with /dev/fuse), sfdisk and sleuthkit."""
import argparse
import filecmp
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SECTOR = 512
START = 2048  # the partition's first sector


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


def partitioned(path, volume, type_id):
    """WORK/path: an MBR disk with `volume` as its one partition."""
    size = os.path.getsize(volume)
    with open(path, "wb") as f:
        f.truncate(START * SECTOR + size + SECTOR * 2048)
    subprocess.run(["sfdisk", "-q", path], input="%d,%d,%s\n" % (START, size // SECTOR, type_id),
                   text=True, check=True, stdout=subprocess.DEVNULL)
    run(["dd", "if=" + volume, "of=" + path, "bs=1M", "seek=%d" % (START * SECTOR), "oflag=seek_bytes",
         "conv=notrunc,sparse", "status=none"])
    os.unlink(volume)


def tree_files(rng, root, files, folders):
    """A tree of `folders` folders and `files` files of mixed sizes under root."""
    dirs = [root]
    for i in range(folders):
        d = os.path.join(rng.choice(dirs), "dir%03d" % i)
        os.mkdir(d)
        dirs.append(d)
    for i in range(files):
        size = int(2 ** rng.uniform(8, 19))
        with open(os.path.join(rng.choice(dirs), "file%04d.dat" % i), "wb") as f:
            f.write(rng.randbytes(size))


def write_big(path, rng, size):
    with open(path, "wb") as f:
        for _ in range(size // (1 << 20)):
            f.write(rng.randbytes(1 << 20))


def make_fat(work, name, fat_bits, mib, files, folders, big=0):
    img = os.path.join(work, name)
    if os.path.exists(img):
        return img
    rng = random.Random(fat_bits * 1000 + files)
    vol = img + ".vol"
    src = tempfile.mkdtemp(dir=work)
    try:
        if big:
            write_big(os.path.join(src, "BIG.BIN"), rng, big)
        if files:
            tree_files(rng, src, files, folders)
        run(["mkfs.fat", "-F", str(fat_bits), "-C", vol, str(mib * 1024)])
        env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
        entries = [os.path.join(src, e) for e in sorted(os.listdir(src))]
        run(["mcopy", "-s", "-i", vol] + entries + ["::/"], env=env)
        partitioned(img, vol, "0c" if fat_bits == 32 else "06")
    finally:
        shutil.rmtree(src)
    return img


def make_ntfs(work, name, mib, files, folders, big=0):
    img = os.path.join(work, name)
    if os.path.exists(img):
        return img
    rng = random.Random(77)
    vol = img + ".vol"
    with open(vol, "wb") as f:
        f.truncate(mib << 20)
    run(["mkntfs", "-F", "-Q", "-q", vol])
    mnt = tempfile.mkdtemp(dir=work)
    run(["ntfs-3g", vol, mnt])
    try:
        tree_files(rng, mnt, files, folders)
        if big:
            write_big(os.path.join(mnt, "BIG.BIN"), rng, big)
    finally:
        run(["fusermount", "-u", mnt])
        os.rmdir(mnt)
    partitioned(img, vol, "07")
    return img


def timed(cmd, runs, before=None, shell=False):
    times = []
    for _ in range(runs):
        if before:
            before()
        t = time.perf_counter()
        subprocess.run(cmd, check=True, shell=shell, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append(time.perf_counter() - t)
    return statistics.median(times)


def fresh(path):
    def make():
        shutil.rmtree(path, ignore_errors=True)
        os.makedirs(path)
    return make


def same_files(ours, theirs):
    """Files of `theirs` (tsk_recover) that `ours` holds byte for byte, by
    relative path, letter case aside (8.3 names may differ in case)."""
    mine = {}
    for d, _, names in os.walk(ours):
        for n in names:
            mine[os.path.relpath(os.path.join(d, n), ours).lower()] = os.path.join(d, n)
    total = same = 0
    for d, _, names in os.walk(theirs):
        for n in names:
            total += 1
            m = mine.get(os.path.relpath(os.path.join(d, n), theirs).lower())
            if m and filecmp.cmp(m, os.path.join(d, n), shallow=False):
                same += 1
    return same, total


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("work")
    ap.add_argument("salvora")
    ap.add_argument("--runs", type=int, default=3)
    a = ap.parse_args()
    os.makedirs(a.work, exist_ok=True)
    sv = a.salvora
    images = {
        "FAT16": make_fat(a.work, "fat16.img", 16, 200, 300, 30),
        "FAT32": make_fat(a.work, "fat32.img", 32, 300, 440, 40),
        "NTFS": make_ntfs(a.work, "ntfs.img", 400, 500, 40),
    }
    big = make_fat(a.work, "big.img", 32, 600, 0, 0, big=400 << 20)
    sweeps = {
        "FAT16": make_fat(a.work, "sweep16.img", 16, 1900, 300, 30, big=1500 << 20),
        "FAT32": make_fat(a.work, "sweep32.img", 32, 2048, 440, 40, big=1500 << 20),
        "NTFS": make_ntfs(a.work, "sweepntfs.img", 2048, 500, 40, big=1500 << 20),
    }
    for img in list(images.values()) + [big] + list(sweeps.values()):
        run(["cat", img])  # page cache warm
    rows = []
    out = os.path.join(a.work, "out")
    theirs = os.path.join(a.work, "tsk")
    for fs, img in images.items():
        ours = timed([sv, "scan", img, "--mode", "standard", "--files"], a.runs)
        peer = timed(["fls", "-r", "-p", "-o", str(START), img], a.runs)
        rows.append(("standard walk and listing vs fls -r -p", fs, ours, peer))
        ours = timed([sv, "save", img, "--mode", "standard", "--to", out], a.runs, before=fresh(out))
        peer = timed(["tsk_recover", "-e", "-o", str(START), img, theirs], a.runs, before=fresh(theirs))
        same, total = same_files(out, theirs)
        rows.append(("whole-volume save vs tsk_recover -e (%d/%d files identical)" % (same, total), fs, ours, peer))
        ours = timed([sv, "scan", img, "--mode", "professional"], a.runs)
        peer = timed("cat '%s' > /dev/null" % img, a.runs, shell=True)
        rows.append(("professional sweep vs cat of the image", fs, ours, peer))
    for fs, img in sweeps.items():
        ours = timed([sv, "scan", img, "--mode", "professional"], a.runs)
        peer = timed("cat '%s' > /dev/null" % img, a.runs, shell=True)
        rows.append(("professional sweep vs cat of a 2 GB image", fs, ours, peer))
    # The large file: ours saves it from the image, cat copies the same bytes.
    copy = os.path.join(a.work, "big.copy")
    fresh(theirs)()
    run(["tsk_recover", "-e", "-o", str(START), big, theirs])
    src = os.path.join(theirs, "BIG.BIN")
    ours = timed([sv, "save", big, "--mode", "standard", "--file", "/BIG.BIN", "--to", out], a.runs,
                 before=fresh(out))
    peer = timed("cat '%s' > '%s'" % (src, copy), a.runs, shell=True)
    ok = filecmp.cmp(os.path.join(out, "BIG.BIN"), src, shallow=False)
    rows.append(("a 400 MB file saved vs cat of the same bytes (%s)" % ("identical" if ok else "DIFFERENT"),
                 "FAT32", ours, peer))
    os.unlink(copy)
    w = max(len(r[0]) for r in rows)
    print("%-*s  %-6s %9s %9s %7s" % (w, "work", "image", "ours s", "peer s", "ratio"))
    for what, fs, ours, peer in rows:
        print("%-*s  %-6s %9.3f %9.3f %6.2fx" % (w, what, fs, ours, peer, ours / peer if peer else 0))
    return 0


if __name__ == "__main__":
    sys.exit(main())
