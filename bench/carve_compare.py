#!/usr/bin/env python3
"""Raw carving benchmark, side by side with peer carvers.

  carve_compare.py image  WORK DOCS [--gib N]   makes WORK/disk.img and WORK/manifest.json
  carve_compare.py run    WORK SALVORA TAVRIN   carves with salvora (default and --any-zip),
                                                photorec, foremost, times cat, prints the table

The image holds the documents of DOCS (made by make-office-docs.py: .doc,
.xls, .ppt, .docx, .xlsx, .pptx) and archives made here by `zip -0`, `zip`
and Python's zipfile, each at a sector start, among random data; the rest of
the image is a sparse hole. A file counts as found when some output file
starts with its first 4 KiB, and as byte-exact when an output file equals it."""
import argparse
import glob
import hashlib
import io
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

SECTOR = 512


def make_archives(rng, where, count):
    """(path, kind) for archives of varied sizes: kind zip10 starts with a
    version-1.0 local header, zip20 with 2.0."""
    out = []
    words = b"sector cluster volume folder archive letter report table".split()
    for i in range(count):
        d = tempfile.mkdtemp(dir=where)
        n = rng.randint(1, 8)
        for k in range(n):
            size = int(2 ** rng.uniform(9, 21))
            if rng.random() < 0.5:
                data = rng.randbytes(size)
            else:
                data = b" ".join(rng.choice(words) for _ in range(size // 7))
            with open(os.path.join(d, "m%02d.bin" % k), "wb") as f:
                f.write(data)
        names = sorted(os.listdir(d))
        maker = i % 5
        path = os.path.join(where, "a%04d.zip" % i)
        if maker == 0:
            subprocess.run(["zip", "-0", "-q", "-X", path] + names, cwd=d, check=True)
        elif maker == 1:
            subprocess.run(["zip", "-q", "-X", path] + names, cwd=d, check=True)
        elif maker == 2:
            with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
                for nm in names:
                    z.write(os.path.join(d, nm), nm)
        elif maker == 3:
            with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
                for nm in names:
                    z.write(os.path.join(d, nm), nm)
        else:
            # Written as a stream: sizes in data descriptors.
            class Pipe(io.RawIOBase):
                def __init__(self, f):
                    self.f = f

                def writable(self):
                    return True

                def write(self, b):
                    return self.f.write(b)
            with open(path, "wb") as f, zipfile.ZipFile(Pipe(f), "w", zipfile.ZIP_DEFLATED) as z:
                for nm in names:
                    with z.open(nm, "w") as w, open(os.path.join(d, nm), "rb") as src:
                        w.write(src.read())
        shutil.rmtree(d)
        with open(path, "rb") as f:
            head = f.read(6)
        out.append((path, "zip10" if head[4] == 10 else "zip20"))
    return out


def cmd_image(args):
    rng = random.Random(11)
    os.makedirs(args.work, exist_ok=True)
    arch_dir = os.path.join(args.work, "archives")
    shutil.rmtree(arch_dir, ignore_errors=True)
    os.makedirs(arch_dir)
    files = []
    for ext in ("doc", "xls", "ppt", "docx", "xlsx", "pptx"):
        for p in sorted(glob.glob(os.path.join(args.docs, ext, "*." + ext))):
            files.append((p, ext))
    files += make_archives(rng, arch_dir, args.archives)
    rng.shuffle(files)
    total = args.gib << 30
    image = os.path.join(args.work, "disk.img")
    manifest = []
    with open(image, "wb") as img:
        # The first MiB is noise, as the space before a disk's first partition.
        img.write(os.urandom(1 << 20))
        pos = 1 << 20
        for path, kind in files:
            with open(path, "rb") as f:
                data = f.read()
            # Noise before each file; every fifth follows the previous one directly.
            gap = 0 if rng.random() < 0.2 else rng.randint(1, 8192) * SECTOR
            img.write(os.urandom(gap))
            pos += gap
            manifest.append({"path": path, "kind": kind, "sector": pos // SECTOR, "size": len(data),
                             "sha256": hashlib.sha256(data).hexdigest()})
            img.write(data)
            pos += len(data)
            pad = -pos % SECTOR
            img.write(os.urandom(pad))
            pos += pad
        if pos > total:
            total = pos
        img.write(os.urandom(min(64 << 20, total - pos)))
        img.truncate(total)  # the rest: a hole
    with open(os.path.join(args.work, "manifest.json"), "w") as f:
        json.dump(manifest, f)
    kinds = {}
    for m in manifest:
        kinds[m["kind"]] = kinds.get(m["kind"], 0) + 1
    print("image %s: %.2f GiB, %d files: %s" % (image, total / (1 << 30), len(manifest),
                                                 ", ".join("%d %s" % (v, k) for k, v in sorted(kinds.items()))))


def timed(cmd, **kw):
    """Wall seconds and CPU seconds (user + system) of a command."""
    before = os.times()
    t = time.monotonic()
    subprocess.run(cmd, check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)
    wall = time.monotonic() - t
    after = os.times()
    cpu = (after.children_user - before.children_user) + (after.children_system - before.children_system)
    return wall, cpu


def outputs(folder):
    """sha256 of every output file, and the sha256 of its first 4 KiB."""
    whole, prefix = set(), set()
    for root, _, names in os.walk(folder):
        for n in names:
            p = os.path.join(root, n)
            with open(p, "rb") as f:
                data = f.read()
            whole.add(hashlib.sha256(data).hexdigest())
            prefix.add(hashlib.sha256(data[:4096]).hexdigest())
    return whole, prefix


def cmd_run(args):
    work = args.work
    image = os.path.join(work, "disk.img")
    with open(os.path.join(work, "manifest.json")) as f:
        manifest = json.load(f)
    for m in manifest:
        with open(m["path"], "rb") as f:
            m["prefix"] = hashlib.sha256(f.read(4096)).hexdigest()
    mb = os.path.getsize(image) / 1e6
    reg = os.path.join(work, "registry")
    subprocess.run([args.salvora, "--registry", reg, "setup", os.path.dirname(args.tavrin)], check=False,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    # The image is read once first: every run below finds it in the page cache.
    timed(["sh", "-c", "cat '%s' > /dev/null" % image])
    runs = []

    def fresh(name):
        d = os.path.join(work, "out-" + name)
        shutil.rmtree(d, ignore_errors=True)
        subprocess.run(["sync"])
        return d

    def best(name, cmd_of, repeat):
        """The fastest of a few runs: the machine may be shared."""
        results = []
        for _ in range(repeat):
            d = fresh(name)
            results.append(timed(cmd_of(d)))
        return min(results), d

    t, _ = best("cat", lambda d: ["sh", "-c", "cat '%s' > /dev/null" % image], args.repeat)
    runs.append(("cat", t, None))
    t, d = best("salvora", lambda d: [args.salvora, "--registry", reg, "carve", image, "--to", d], args.repeat)
    runs.append(("salvora carve", t, d))
    t, d = best("salvora-anyzip", lambda d: [args.salvora, "--registry", reg, "carve", image, "--to", d, "--any-zip"],
                args.repeat)
    runs.append(("salvora carve --any-zip", t, d))
    if shutil.which("photorec"):
        d = fresh("photorec")
        os.makedirs(d)
        runs.append(("photorec (doc, zip)",
                     timed(["photorec", "/log", "/d", os.path.join(d, "f"), "/cmd", image,
                            "partition_none,fileopt,everything,disable,doc,enable,zip,enable,search"], cwd=d), d))
    if shutil.which("foremost"):
        d = fresh("foremost")
        runs.append(("foremost (ole, zip)", timed(["foremost", "-Q", "-t", "ole,zip", "-i", image, "-o", d]), d))

    groups = [("Word/Excel/PowerPoint 97", ("doc", "xls", "ppt")), ("ZIP, version 1.0 header", ("zip10",)),
              ("ZIP, version 2.0 header", ("zip20",)), ("docx/xlsx/pptx", ("docx", "xlsx", "pptx"))]
    print("image: %.0f MB, %d files; cat and salvora best of %d runs, peers one run" % (mb, len(manifest), args.repeat))
    head = "| tool | wall s | MB/s | x cat | CPU s | " + " | ".join("%s found / exact" % g for g, _ in groups) + " |"
    print(head)
    print("|" + "---|" * (5 + len(groups)))
    cat_time = runs[0][1][0]
    for name, (secs, cpu), folder in runs:
        row = "| %s | %.2f | %.0f | %.2f | %.2f |" % (name, secs, mb / secs, secs / cat_time, cpu)
        if folder:
            whole, prefix = outputs(folder)
            for _, kinds in groups:
                mine = [m for m in manifest if m["kind"] in kinds]
                found = sum(m["prefix"] in prefix for m in mine)
                exact = sum(m["sha256"] in whole for m in mine)
                row += " %d / %d of %d |" % (found, exact, len(mine))
        else:
            row += " |" * len(groups)
        print(row)


def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="cmd", required=True)
    a = sub.add_parser("image")
    a.add_argument("work")
    a.add_argument("docs")
    a.add_argument("--gib", type=int, default=2)
    a.add_argument("--archives", type=int, default=150)
    b = sub.add_parser("run")
    b.add_argument("work")
    b.add_argument("salvora")
    b.add_argument("tavrin")
    b.add_argument("--repeat", type=int, default=3, help="runs of cat and salvora; the fastest counts")
    args = ap.parse_args()
    cmd_image(args) if args.cmd == "image" else cmd_run(args)


if __name__ == "__main__":
    main()
