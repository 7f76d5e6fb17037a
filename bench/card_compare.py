#!/usr/bin/env python3
"""Raw carving of a formatted camera card, side by side with peer carvers.

  card_compare.py image WORK [--gib N]       makes WORK/card.img and WORK/manifest.json
  card_compare.py run   WORK SALVORA TAVRIN  carves with salvora, photorec and foremost,
                                             times cat, prints the table per tool and type

The card is a FAT32 volume filled with pictures, videos and audio made by
ImageMagick and ffmpeg (each base file copied a few times with a different
comment or title, so every file is distinct), then quick-formatted again, as
a camera's "format" leaves it: the tables are new, the data is all there.
A file counts as found when some output file starts with its first 4 KiB,
as exact when an output file equals it, and as damaged when it was found
but not exact (salvora's NAME-damaged files included)."""
import argparse
import hashlib
import json
import os
import random
import shutil
import struct
import subprocess
import tempfile
import time

KINDS = {'jpg': 'JPEG', 'png': 'PNG', 'heic': 'HEIC', 'mp4': 'MP4', 'mov': 'MOV', 'mp3': 'MP3', 'wav': 'WAV',
         'flac': 'FLAC', 'm4a': 'M4A'}


def sh(cmd, **kw):
    subprocess.run(cmd, shell=True, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


def jpeg_variant(data, n):
    """The same picture with a comment segment of its own after SOI."""
    text = b'card picture %d' % n
    return data[:2] + b'\xff\xfe' + struct.pack('>H', len(text) + 2) + text + data[2:]


def make_bases(d, rng):
    bases = []
    for i in range(12):
        w, h = rng.choice([(4000, 3000), (3000, 2000), (2400, 1600)])
        p = os.path.join(d, 'base%d.jpg' % i)
        sh('convert -size %dx%d -seed %d plasma:fractal -blur 0x1 -attenuate 0.3 +noise Gaussian -quality 92 %s' % (w, h, i, p))
        bases.append((p, 'jpg'))
    for i in range(3):
        p = os.path.join(d, 'base%d.png' % i)
        sh('convert -size 1200x900 -seed %d plasma:fractal %s' % (i + 50, p))
        bases.append((p, 'png'))
    p = os.path.join(d, 'base.heic')
    sh('convert -size 2000x1500 -seed 77 plasma:fractal -quality 70 %s' % p)
    bases.append((p, 'heic'))
    for i, ext in enumerate(['mp4', 'mov', 'mp4', 'mov']):
        p = os.path.join(d, 'base%d.%s' % (i, ext))
        sh('ffmpeg -nostdin -y -f lavfi -i testsrc2=duration=12:size=1280x720:rate=30 -f lavfi -i sine=duration=12 '
           '-vf noise=alls=20:allf=t -c:v mpeg4 -b:v 12M -c:a aac -shortest %s' % p)
        bases.append((p, ext))
    for ext, codec in (('mp3', '-c:a libmp3lame -b:a 192k'), ('wav', ''), ('flac', ''), ('m4a', '-c:a aac')):
        p = os.path.join(d, 'base.%s' % ext)
        sh('ffmpeg -nostdin -y -f lavfi -i "sine=frequency=300:duration=90,aeval=val(0)*0.7+random(0)*0.1" %s %s'
           % (codec, p))
        bases.append((p, ext))
    return bases


def cmd_image(args):
    rng = random.Random(5)
    work = args.work
    os.makedirs(work, exist_ok=True)
    src = os.path.join(work, 'media')
    shutil.rmtree(src, ignore_errors=True)
    os.makedirs(src)
    # The base files are made once and kept in WORK/bases.
    based = os.path.join(work, 'bases')
    if os.path.isdir(based) and os.path.exists(os.path.join(based, 'done')):
        bases = json.load(open(os.path.join(based, 'done')))
    else:
        shutil.rmtree(based, ignore_errors=True)
        os.makedirs(based)
        bases = make_bases(based, rng)
        json.dump(bases, open(os.path.join(based, 'done'), 'w'))
    # Mostly photos, as on a camera's card, some videos and music.
    weights = {'jpg': 60, 'png': 2, 'heic': 2, 'mp4': 3, 'mov': 3, 'mp3': 4, 'wav': 2, 'flac': 2, 'm4a': 2}
    budget = int(args.gib * (1 << 30) * 0.85)
    files, total, n, misses = [], 0, 0, 0
    while total < budget and misses < 50:
        kinds = sorted({e for _, e in bases})
        ext = rng.choices(kinds, weights=[weights.get(k, 1) for k in kinds])[0]
        path = rng.choice([p for p, e in bases if e == ext])
        n += 1
        out = os.path.join(src, 'F%05d.%s' % (n, ext.upper()))
        if ext == 'jpg':
            open(out, 'wb').write(jpeg_variant(open(path, 'rb').read(), n))
        elif ext in ('png', 'heic'):
            if ext == 'png':
                sh('convert %s -set comment "card %d" %s' % (path, n, out))
            else:
                shutil.copy(path, out)
                if n % 7:
                    continue
        else:
            sh('ffmpeg -nostdin -y -i %s -c copy -metadata title="card %d" %s' % (path, n, out))
        size = os.path.getsize(out)
        if total + size > budget:
            os.remove(out)
            misses += 1
            continue
        total += size
        files.append((out, ext))
    image = os.path.join(work, 'card.img')
    sh('rm -f %s && truncate -s %d %s && mkfs.vfat -F 32 -n CARD %s' % (image, int(args.gib * (1 << 30)), image, image))
    sh('mmd -i %s ::/DCIM ::/DCIM/100CAMRA ::/MUSIC' % image)
    manifest = []
    for path, ext in files:
        folder = '::/MUSIC/' if ext in ('mp3', 'wav', 'flac', 'm4a') else '::/DCIM/100CAMRA/'
        sh('mcopy -i %s %s %s' % (image, path, folder))
        data = open(path, 'rb').read()
        manifest.append({'kind': ext, 'size': len(data), 'sha256': hashlib.sha256(data).hexdigest(),
                         'prefix': hashlib.sha256(data[:4096]).hexdigest()})
    # The camera's quick format: new tables, the data left where it was.
    sh('mkfs.vfat -F 32 -n CARD %s' % image)
    json.dump(manifest, open(os.path.join(work, 'manifest.json'), 'w'))
    kinds = {}
    for m in manifest:
        kinds[m['kind']] = kinds.get(m['kind'], 0) + 1
    print('card %s: %.2f GiB, %d files (%.0f MB): %s' % (image, args.gib, len(manifest), total / 1e6,
                                                       ', '.join('%d %s' % (v, k) for k, v in sorted(kinds.items()))))


def timed(cmd, **kw):
    t = time.monotonic()
    subprocess.run(cmd, check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)
    return time.monotonic() - t


def outputs(folder):
    whole, prefix, damaged = set(), set(), set()
    for root, _, names in os.walk(folder):
        for n in names:
            data = open(os.path.join(root, n), 'rb').read()
            whole.add(hashlib.sha256(data).hexdigest())
            prefix.add(hashlib.sha256(data[:4096]).hexdigest())
            if '-damaged.' in n:
                damaged.add(hashlib.sha256(data[:4096]).hexdigest())
    return whole, prefix, damaged


def cmd_run(args):
    work = args.work
    image = os.path.join(work, 'card.img')
    manifest = json.load(open(os.path.join(work, 'manifest.json')))
    mb = os.path.getsize(image) / 1e6
    reg = os.path.join(work, 'registry')
    subprocess.run([args.salvora, '--registry', reg, 'setup', os.path.dirname(args.tavrin)], check=False,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    timed(['sh', '-c', "cat '%s' > /dev/null" % image])  # into the page cache for every tool

    def fresh(name):
        d = os.path.join(work, 'out-' + name)
        shutil.rmtree(d, ignore_errors=True)
        return d

    runs = [('cat', min(timed(['sh', '-c', "cat '%s' > /dev/null" % image]) for _ in range(3)), None)]
    best = None
    for _ in range(args.repeat):
        d = fresh('salvora')
        t = timed([args.salvora, '--registry', reg, 'carve', image, '--to', d, '--types', 'all'])
        best = t if best is None else min(best, t)
    runs.append(('salvora carve --types all', best, d))
    if shutil.which('photorec'):
        d = fresh('photorec')
        os.makedirs(d)
        runs.append(('photorec', timed(['photorec', '/log', '/d', os.path.join(d, 'f'), '/cmd', image,
                                        'partition_none,fileopt,everything,enable,search'], cwd=d), d))
    if shutil.which('foremost'):
        d = fresh('foremost')
        runs.append(('foremost', timed(['foremost', '-Q', '-t', 'jpg,png,mov,mp4,wav,all', '-i', image, '-o', d]), d))
    kinds = sorted({m['kind'] for m in manifest})
    print('card: %.0f MB, %d files; cat and salvora best of %d runs, peers one run' % (mb, len(manifest), args.repeat))
    print('| tool | wall s | x cat | ' + ' | '.join('%s found/exact/damaged' % k for k in kinds) + ' |')
    print('|' + '---|' * (3 + len(kinds)))
    for name, secs, folder in runs:
        row = '| %s | %.2f | %.2f |' % (name, secs, secs / runs[0][1])
        if folder:
            whole, prefix, damaged = outputs(folder)
            for k in kinds:
                mine = [m for m in manifest if m['kind'] == k]
                found = sum(m['prefix'] in prefix for m in mine)
                exact = sum(m['sha256'] in whole for m in mine)
                row += ' %d/%d/%d of %d |' % (found, exact, found - exact, len(mine))
        else:
            row += ' |' * len(kinds)
        print(row)


def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest='cmd', required=True)
    a = sub.add_parser('image')
    a.add_argument('work')
    a.add_argument('--gib', type=float, default=2)
    b = sub.add_parser('run')
    b.add_argument('work')
    b.add_argument('salvora')
    b.add_argument('tavrin')
    b.add_argument('--repeat', type=int, default=3)
    args = ap.parse_args()
    cmd_image(args) if args.cmd == 'image' else cmd_run(args)


if __name__ == '__main__':
    main()
