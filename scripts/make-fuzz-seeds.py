#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets (fuzz/) from small real images.

usage: make-fuzz-seeds.py OUT_DIR [--salvora PATH]

Makes FAT12/FAT16/FAT32, NTFS and exFAT volumes with mkfs.fat, mtools, mkntfs
and mkfs.exfat (exFAT entry sets written into it here, with their checksums),
disks with MBR/extended and GUID partition tables with sfdisk, and takes the
Office documents of tests/raw/fixtures; each target gets its seeds in
OUT_DIR/<target>/ in the input form its source file describes. With a salvora
binary, a recovery log of the FAT16 volume seeds the log target too.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SECTOR = 512


def run(*cmd, **kw):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


def sectors_of(path):
    data = open(path, 'rb').read()
    return data, (len(data) + SECTOR - 1) // SECTOR


def sparse(data, total, keep=lambda lba, s: True, remap=lambda lba: lba):
    """The sparse disk form: u32 size in sectors, then (u32 lba, 512 bytes) per
    sector that is not all zeros."""
    out = bytearray(struct.pack('<I', max(total - 1, 0)))  # the targets add 1
    for lba in range(0, len(data) // SECTOR):
        s = data[lba * SECTOR:(lba + 1) * SECTOR]
        if s.count(0) == SECTOR or not keep(lba, s):
            continue
        out += struct.pack('<I', remap(lba)) + s
    return bytes(out)


class Seeds:
    def __init__(self, out):
        self.out = out

    def add(self, target, name, data):
        d = os.path.join(self.out, target)
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, name), 'wb') as f:
            f.write(data)


def fill_fat(img, offset=0):
    target = img if offset == 0 else f'{img}@@{offset}'
    tmp = tempfile.mkdtemp()
    try:
        def f(name, n):
            p = os.path.join(tmp, name)
            with open(p, 'wb') as fh:
                fh.write(bytes((i * 7 + len(name)) & 0xFF for i in range(n)))
            return p
        run('mmd', '-i', target, '::/Docs', '::/Docs/Sub', '::/Old')
        run('mcopy', '-i', target, f('a', 3000), '::/A Rather Long File Name.txt')
        run('mcopy', '-i', target, f('b', 700), '::/Docs/Résumé.doc')
        run('mcopy', '-i', target, f('c', 9000), '::/Docs/Sub/lowercase.bin')
        run('mcopy', '-i', target, f('d', 100), '::/Old/gone.txt')
        run('mcopy', '-i', target, f('e', 5000), '::/FRAG.BIN')
        run('mdel', '-i', target, '::/Old/gone.txt')
        run('mrd', '-i', target, '::/Old')
        run('mcopy', '-i', target, f('g', 12000), '::/Docs/after.dat')
    finally:
        shutil.rmtree(tmp)


def bpb(data):
    spc = data[13]
    reserved, = struct.unpack_from('<H', data, 14)
    fats = data[16]
    root_entries, = struct.unpack_from('<H', data, 17)
    spf, = struct.unpack_from('<H', data, 22)
    if spf == 0:
        spf, = struct.unpack_from('<I', data, 36)
    root_cluster, = struct.unpack_from('<I', data, 44)
    root_sectors = (root_entries * 32 + 511) // 512
    return spc, reserved, fats, spf, root_sectors, root_cluster


def crafted_layouts(sectors):
    """The layouts of tests/raw/crafted_layouts.h: ZIP headers without their
    descriptors, compound headers whose FAT fills half the image, deflate
    streams that run to the end."""
    out = {}
    z = bytearray(sectors * SECTOR)
    for s in range(sectors):
        if s % 800 == 799:
            struct.pack_into('<I', z, s * SECTOR, 0x06054B50)
        else:
            struct.pack_into('<IHHH', z, s * SECTOR, 0x04034B50, 10, 8, 0)
    out['zip-descriptors'] = bytes(z)
    c = bytearray(sectors * SECTOR)
    half = sectors // 2
    target = half - 1
    for s in range(half):
        at = s * SECTOR
        c[at:at + 8] = bytes([0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1])
        struct.pack_into('<HHHHH', c, at + 24, 0x3E, 3, 0xFFFE, 9, 6)
        struct.pack_into('<II', c, at + 44, half - 2, target)
        struct.pack_into('<III', c, at + 56, 4096, 0xFFFFFFFE, 0)
        struct.pack_into('<II', c, at + 68, target, half)
        for i in range(109):
            struct.pack_into('<I', c, at + 76 + 4 * i, target)
    for at in range(half * SECTOR, len(c), 4):
        struct.pack_into('<I', c, at, target)
    out['compound'] = bytes(c)
    d = bytearray(sectors * SECTOR)
    for s in range(sectors):
        at = s * SECTOR
        struct.pack_into('<IHHH', d, at, 0x04034B50, 10, 8, 8)
        struct.pack_into('<BHH', d, at + 30, 0, 507, ~507 & 0xFFFF)
    out['deflate'] = bytes(d)
    return out


def exfat_set(name, attributes, first, length, deleted=False, flags=3):
    """An exFAT entry set: file entry, stream extension and name entries, with
    its checksum over the set in use; a deleted one has every in-use bit cleared."""
    units = name.encode('utf-16-le')
    count = len(units) // 2
    names = (count + 14) // 15
    s = bytearray(32 * (2 + names))
    s[0], s[1] = 0x85, 1 + names
    struct.pack_into('<H', s, 4, attributes)
    stamp = (43 << 25) | (3 << 21) | (15 << 16) | (13 << 11) | (45 << 5) | 29  # 2023-03-15 13:45:58
    struct.pack_into('<IIIBBBBB', s, 8, stamp, stamp, stamp, 150, 3, 0x84, 0xFC, 0x80)
    s[32], s[33], s[35] = 0xC0, flags, count
    struct.pack_into('<QIIQ', s, 40, length, 0, first, length)
    for k in range(names):
        s[64 + 32 * k] = 0xC1
        piece = units[30 * k:30 * k + 30]
        s[64 + 32 * k + 2:64 + 32 * k + 2 + len(piece)] = piece
    total = 0
    for i, b in enumerate(s):
        if i not in (2, 3):
            total = ((0x8000 if total & 1 else 0) + (total >> 1) + b) & 0xFFFF
    struct.pack_into('<H', s, 2, total)
    if deleted:
        for e in range(0, len(s), 32):
            s[e] &= 0x7F
    return bytes(s)


def exfat_seeds(seeds, work):
    """A 4 MiB exFAT volume of 4 KiB clusters: mkfs.exfat's root with a folder,
    a file, a fragmented file and a deleted one written into it, and a file in
    the folder."""
    img = os.path.join(work, 'exfat.img')
    run('truncate', '-s', '4M', img)
    run('mkfs.exfat', '-c', '4096', '-L', 'SEEDS', img)
    data = bytearray(open(img, 'rb').read())
    bps = 1 << data[108]
    cluster = bps << data[109]
    fat, = struct.unpack_from('<I', data, 80)
    heap, count, root = struct.unpack_from('<III', data, 88)

    def at(c):
        return heap * bps + (c - 2) * cluster
    docs, hello, frag1, frag2, gone, inner = count + 1, count - 2, count - 4, count - 6, count - 7, count - 8
    entries = (exfat_set('Docs', 0x10, docs, cluster) + exfat_set('hello.txt', 0x20, hello, 5000) +
               exfat_set('frag.bin', 0x20, frag1, 2 * cluster, flags=1) +
               exfat_set('gone.txt', 0x20, gone, 300, deleted=True))
    r = at(root)
    free = next(i for i in range(r, r + cluster, 32) if data[i] == 0)
    data[free:free + len(entries)] = entries
    inner_set = exfat_set('R\u00e9sum\u00e9 \u65e5\u672c.doc', 0x20, inner, 100)
    data[at(docs):at(docs) + len(inner_set)] = inner_set
    for c in (hello, hello + 1, frag1, frag2, gone, inner):
        data[at(c):at(c) + 64] = bytes((c * 7 + i) & 0xFF for i in range(64))
    struct.pack_into('<II', data, fat * bps + 4 * frag1, frag2, 0)
    struct.pack_into('<I', data, fat * bps + 4 * frag2, 0xFFFFFFFF)
    total = len(data) // SECTOR
    seeds.add('exfat_volume', 'volume', struct.pack('<BI', 5, 0) + sparse(bytes(data), total))
    wiped = bytes(12 * bps) + bytes(data[12 * bps:])
    seeds.add('exfat_volume', 'main-region-wiped', struct.pack('<BI', 4, 0) + sparse(wiped, total))
    seeds.add('exfat_entry_sets', 'root', b'\x0f' + bytes(data[r:r + cluster]))
    seeds.add('exfat_entry_sets', 'folder', b'\x03' + bytes(data[at(docs):at(docs) + 512]))
    upcase = next(i for i in range(r, r + cluster, 32) if data[i] == 0x82)
    first, length = struct.unpack_from('<IQ', data, upcase + 20)
    seeds.add('exfat_entry_sets', 'upcase', b'\x00' + bytes(data[at(first):at(first) + length]))
    # The volume with its files, for a recovery log with its exFAT section.
    with open(os.path.join(work, 'exfat-files.img'), 'wb') as out:
        out.write(data)


def main():
    args = sys.argv[1:]
    if not args:
        sys.exit(__doc__)
    out = args[0]
    salvora = args[args.index('--salvora') + 1] if '--salvora' in args else None
    seeds = Seeds(out)
    work = tempfile.mkdtemp()
    try:
        make(seeds, work, salvora)
    finally:
        shutil.rmtree(work)


def make(seeds, work, salvora):
    fats = {}
    for bits, mib, extra in ((12, 1, []), (16, 4, ['-s', '1']), (32, 34, ['-s', '1'])):
        img = os.path.join(work, f'fat{bits}.img')
        run('mkfs.fat', '-C', '-F', str(bits), *extra, img, str(mib * 1024))
        fill_fat(img)
        fats[bits] = img
        data, total = sectors_of(img)
        spc, reserved, nfats, spf, root_sectors, root_cluster = bpb(data)
        # fat_directory: the geometry header, then the volume.
        width = {12: 0, 16: 1, 32: 2}[bits]
        root_start = root_cluster if bits == 32 else reserved + nfats * spf
        docs = 3  # the first folder made
        header = struct.pack('<BBHIHIII', width, spc.bit_length() - 1, reserved, spf, root_sectors, root_start,
                             docs, 16)
        seeds.add('fat_directory', f'fat{bits}', header + sparse(data, total))
        # volume_geometry: the file system, the start, a range, the volume.
        fs = {12: 0, 16: 0, 32: 1}[bits]
        seeds.add('volume_geometry', f'fat{bits}', struct.pack('<BIH', fs, 0, min(total, 4096)) + sparse(data, total))
        seeds.add('partition_tables', f'floppy{bits}', b'\0' + sparse(data, total))

    ntfs = os.path.join(work, 'ntfs.img')
    run('truncate', '-s', '8M', ntfs)
    run('mkntfs', '-F', '-Q', '-q', ntfs)
    nd, ntotal = sectors_of(ntfs)
    seeds.add('volume_geometry', 'ntfs', struct.pack('<BIH', 2, 0, 4096) + sparse(nd, ntotal))
    # The sweep's disk is small: the boot sector, FILE records and INDX blocks
    # moved together in their order (the $LogFile's pages left out).
    marked = [lba for lba in range(ntotal) if nd[lba * SECTOR:lba * SECTOR + 4] in (b'FILE', b'INDX')]
    keep = set()
    for lba in marked:
        keep.update(range(lba, lba + (8 if nd[lba * SECTOR:lba * SECTOR + 4] == b'INDX' else 2)))
    order = {lba: i + 1 for i, lba in enumerate(sorted(keep))}
    order[0] = 0
    seeds.add('ntfs_sweep', 'ntfs', sparse(nd, min(2048, len(order) + 1), keep=lambda lba, s: lba in order,
                                          remap=lambda lba: order[lba]))
    records = 0
    for lba in marked:
        if nd[lba * SECTOR:lba * SECTOR + 4] == b'FILE' and records < 24:
            rec = nd[lba * SECTOR:lba * SECTOR + 1024]
            seeds.add('mft_record', f'record{records}', rec)
            records += 1
            # The mapping pairs of its non-resident attributes.
            pos, = struct.unpack_from('<H', rec, 20)
            while pos + 16 <= 1024:
                kind, length = struct.unpack_from('<II', rec, pos)
                if kind == 0xFFFFFFFF or length < 16 or pos + length > 1024:
                    break
                if rec[pos + 8]:
                    runs, = struct.unpack_from('<H', rec, pos + 32)
                    seeds.add('data_runs', f'rec{records}-{kind:x}',
                              struct.pack('<BBIB', 7, 0, 2048, 8) + rec[pos + runs:pos + length])
                pos += length

    exfat_seeds(seeds, work)

    # Partition tables: MBR with an extended chain, and GPT, on sparse files.
    mbr = os.path.join(work, 'mbr.img')
    run('truncate', '-s', '64M', mbr)
    layout = 'label: dos\n2048,8192,6\n10240,40960,5\n12288,8192,b\n22528,8192,7\n32768,16384,e\n'
    subprocess.run(['sfdisk', '-q', mbr], input=layout.encode(), check=True, stdout=subprocess.DEVNULL)
    fat16 = open(fats[16], 'rb').read()
    with open(mbr, 'r+b') as f:
        f.seek(2048 * SECTOR)
        f.write(fat16)
    md, mtotal = sectors_of(mbr)
    seeds.add('partition_tables', 'mbr-extended', b'\0' + sparse(md, mtotal))
    gpt = os.path.join(work, 'gpt.img')
    run('truncate', '-s', '64M', gpt)
    layout = 'label: gpt\n2048,8192,L\n10240,16384,EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n'
    subprocess.run(['sfdisk', '-q', gpt], input=layout.encode(), check=True, stdout=subprocess.DEVNULL)
    gd, gtotal = sectors_of(gpt)
    seeds.add('partition_tables', 'gpt', b'\0' + sparse(gd, gtotal))
    seeds.add('partition_tables', 'gpt-sealed', b'\1' + sparse(gd, gtotal))
    first, last = struct.unpack_from('<QQ', gd, SECTOR + 40)
    seeds.add('gpt', 'gpt', struct.pack('<QQBHQQ', 1, gtotal, 0, 128, first, last) + gd[SECTOR:2 * SECTOR] +
              gd[2 * SECTOR:34 * SECTOR])

    # Raw recovery: the documents whole, a scan window holding them at sector
    # starts, and a deflate stream.
    fixtures = os.path.join(ROOT, 'tests', 'raw', 'fixtures')
    window = bytearray()
    for name in sorted(os.listdir(fixtures)):
        doc = open(os.path.join(fixtures, name), 'rb').read()
        target = 'zip_extent' if name.endswith('x') else 'compound_extent'
        seeds.add(target, name, doc)
        window += doc + bytes(-len(doc) % SECTOR)
    for flags in (0, 1, 3):
        seeds.add('raw_signatures', f'window{flags}', struct.pack('<BIII', flags, 100, 90, 95) + bytes(window[:409600]))
    text = b''.join(b'line %d of a text that repeats a little\n' % (i % 50) for i in range(2000))
    for level in (0, 1, 9):
        c = zlib.compressobj(level, zlib.DEFLATED, -15)
        stream = c.compress(text) + c.flush()
        seeds.add('deflate_end', f'level{level}', struct.pack('<I', len(stream) + 16) + stream)

    # The crafted layouts of headers in every sector (tests/raw/crafted_layouts.h),
    # 128 sectors of each, for the parsers and the window search.
    for name, layout in crafted_layouts(128).items():
        seeds.add('raw_signatures', f'crafted-{name}', struct.pack('<BIII', 1, 0, 0, 0) + layout)
        target = 'compound_extent' if name == 'compound' else 'zip_extent'
        seeds.add(target, f'crafted-{name}', layout)
        if name == 'deflate':
            seeds.add('deflate_end', 'crafted-deflate', struct.pack('<I', len(layout)) + layout[30:])

    # Pictures, video, audio and documents made by tests/raw/make-media.sh,
    # each for its parser's target: u8 budget 0, u32 hint 0, the file.
    media = os.path.join(work, 'media')
    os.makedirs(media)
    run(os.path.join(ROOT, 'tests', 'raw', 'make-media.sh'), media)
    targets = {'jpg': 'jpeg', 'png': 'png', 'gif': 'gif', 'bmp': 'bmp', 'webp': 'riff', 'avi': 'riff', 'wav': 'riff',
               'tif': 'tiff', 'heic': 'iso_media', 'avif': 'iso_media', 'mp4': 'iso_media', 'mov': 'iso_media',
               '3gp': 'iso_media', 'm4a': 'iso_media', 'mkv': 'matroska', 'webm': 'matroska', 'mpg': 'mpeg',
               'ts': 'mpeg', 'mp3': 'mp3', 'ogg': 'ogg', 'flac': 'flac', 'pdf': 'pdf', 'rtf': 'rtf'}
    for name in sorted(os.listdir(media)):
        ext = name.rsplit('.', 1)[-1]
        if ext in targets:
            data = open(os.path.join(media, name), 'rb').read()
            seeds.add(targets[ext] + '_extent', name, b'\0' + struct.pack('<I', 0) + data[:1 << 16])
            # Cut short, with a small work budget.
            seeds.add(targets[ext] + '_extent', 'cut-' + name, b'\x08' + struct.pack('<I', 0) + data[:len(data) // 2])

    # LZNT1 chunks: one stored plain, one of literals and a back-reference.
    plain = b'plain bytes of a chunk stored as they are' * 4
    seeds.add('lznt1', 'plain', struct.pack('<HH', 4096, 0x3000 | (len(plain) + 1)) + plain)
    packed = bytes([0x00]) + b'abcdefgh' + bytes([0x01, 0x05, 0x70])
    seeds.add('lznt1', 'backref', struct.pack('<HH', 4096, 0xB000 | (len(packed) + 1)) + packed + b'\0\0')

    # A recovery log of the FAT16 volume, when a salvora binary is at hand.
    if salvora and os.access(salvora, os.X_OK):
        log = os.path.join(work, 'fat16.wnf')
        r = subprocess.run([salvora, 'save-log', fats[16], '--log', log, '--files'], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        written = [n for n in os.listdir(work) if n.lower() == 'fat16.wnf']
        if r.returncode == 0 and written:
            seeds.add('recovery_log', 'fat16', open(os.path.join(work, written[0]), 'rb').read())
        # The exFAT volume's log carries the SDRXEXFT section after the seed's layout.
        exlog = os.path.join(work, 'exfat.wnf')
        r = subprocess.run([salvora, 'save-log', os.path.join(work, 'exfat-files.img'), '--log', exlog, '--files'],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        written = [n for n in os.listdir(work) if n.lower() == 'exfat.wnf']
        if r.returncode == 0 and written:
            seeds.add('recovery_log', 'exfat', open(os.path.join(work, written[0]), 'rb').read())


if __name__ == '__main__':
    main()
