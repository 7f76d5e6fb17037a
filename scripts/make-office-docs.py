#!/usr/bin/env python3
"""Makes real office documents with LibreOffice in headless mode: flat ODF
sources (text, tables, slides, with noise pictures for bulk) converted to
Word 97, Excel 97 and PowerPoint 97 files, and to .docx/.xlsx/.pptx.

  make-office-docs.py OUTDIR COUNT [--seed N] [--max-kib K] [--kinds doc,xls,ppt,docx,xlsx,pptx]

Writes OUTDIR/<kind>/NNNN.<kind>. Used for the carving fixtures and the
carving benchmark; needs soffice on PATH."""
import argparse
import base64
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

WORDS = ("recovery sector cluster volume folder archive budget letter report table chart slide "
         "invoice minutes agenda summary quarter figure result method sample winter harbour").split()

NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
      'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
      'xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0" '
      'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
      'xmlns:xlink="http://www.w3.org/1999/xlink" '
      'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
      'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
      'office:version="1.2"')


def noise_png(rng, width, height):
    """An RGB picture of noise: it does not compress, so it sets the size."""
    raw = b"".join(b"\x00" + rng.randbytes(width * 3) for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 1)) + chunk(b"IEND", b""))


def sentence(rng, n):
    return " ".join(rng.choice(WORDS) for _ in range(n)).capitalize() + "."


def picture(rng, budget):
    side = max(8, int((budget / 3) ** 0.5))
    data = base64.b64encode(noise_png(rng, side, side)).decode()
    return ('<draw:frame svg:width="6cm" svg:height="6cm"><draw:image><office:binary-data>%s'
            '</office:binary-data></draw:image></draw:frame>' % data)


def fodt(rng, target):
    paras = "".join("<text:p>%s</text:p>" % sentence(rng, rng.randint(8, 40)) for _ in range(rng.randint(5, 200)))
    pics = ""
    left = target - len(paras)
    while left > 20000:
        chunk = min(left, rng.randint(30000, 600000))
        pics += "<text:p>%s</text:p>" % picture(rng, chunk)
        left -= chunk
    return ('<?xml version="1.0" encoding="UTF-8"?><office:document %s office:mimetype="application/vnd.oasis.'
            'opendocument.text"><office:body><office:text>%s%s</office:text></office:body></office:document>'
            % (NS, paras, pics))


def fods(rng, target):
    cols = rng.randint(3, 12)
    rows = max(5, min(60000, target // (cols * 12)))
    body = []
    for r in range(rows):
        cells = []
        for c in range(cols):
            if c == 0:
                cells.append('<table:table-cell office:value-type="string"><text:p>%s</text:p></table:table-cell>'
                             % rng.choice(WORDS))
            else:
                v = rng.randint(0, 10 ** rng.randint(1, 9))
                cells.append('<table:table-cell office:value-type="float" office:value="%d"/>' % v)
        body.append("<table:table-row>%s</table:table-row>" % "".join(cells))
    return ('<?xml version="1.0" encoding="UTF-8"?><office:document %s office:mimetype="application/vnd.oasis.'
            'opendocument.spreadsheet"><office:body><office:spreadsheet><table:table table:name="Sheet1">'
            '%s</table:table></office:spreadsheet></office:body></office:document>' % (NS, "".join(body)))


def fodp(rng, target):
    slides = []
    n = rng.randint(1, 12)
    per = target // n
    for i in range(n):
        pic = picture(rng, per) if per > 20000 else ""
        slides.append('<draw:page draw:name="s%d"><draw:frame svg:x="1cm" svg:y="1cm" svg:width="20cm" '
                      'svg:height="3cm"><draw:text-box><text:p>%s</text:p></draw:text-box></draw:frame>%s'
                      '</draw:page>' % (i, sentence(rng, rng.randint(3, 12)), pic))
    return ('<?xml version="1.0" encoding="UTF-8"?><office:document %s office:mimetype="application/vnd.oasis.'
            'opendocument.presentation"><office:body><office:presentation>%s</office:presentation></office:body>'
            '</office:document>' % (NS, "".join(slides)))


KINDS = {
    "doc": ("fodt", fodt, "doc:MS Word 97"),
    "docx": ("fodt", fodt, "docx:MS Word 2007 XML"),
    "xls": ("fods", fods, "xls:MS Excel 97"),
    "xlsx": ("fods", fods, "xlsx:Calc MS Excel 2007 XML"),
    "ppt": ("fodp", fodp, "ppt:MS PowerPoint 97"),
    "pptx": ("fodp", fodp, "pptx:Impress MS PowerPoint 2007 XML"),
}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("outdir")
    ap.add_argument("count", type=int, help="documents of each kind")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--max-kib", type=int, default=3000, help="largest source size in KiB")
    ap.add_argument("--kinds", default="doc,xls,ppt")
    args = ap.parse_args()
    if not shutil.which("soffice"):
        sys.exit("soffice is not installed (apt-get install libreoffice-writer-nogui libreoffice-calc-nogui "
                 "libreoffice-impress-nogui)")
    rng = random.Random(args.seed)
    profile = tempfile.mkdtemp(prefix="lo-profile-")
    try:
        for kind in args.kinds.split(","):
            ext, make, filt = KINDS[kind]
            src = tempfile.mkdtemp(prefix="lo-src-")
            out = os.path.join(args.outdir, kind)
            os.makedirs(out, exist_ok=True)
            names = []
            for i in range(args.count):
                # Sizes spread over three orders of magnitude.
                target = int(2 ** rng.uniform(11, max(12, (args.max_kib * 1024).bit_length() - 1)))
                name = os.path.join(src, "%04d.%s" % (i + 1, ext))
                with open(name, "w") as f:
                    f.write(make(rng, target))
                names.append(name)
            for k in range(0, len(names), 40):
                subprocess.run(["soffice", "-env:UserInstallation=file://" + profile, "--headless",
                                "--convert-to", filt, "--outdir", out] + names[k:k + 40],
                               check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            shutil.rmtree(src)
            made = len([n for n in os.listdir(out) if n.endswith("." + kind)])
            print("%s: %d of %d made" % (kind, made, args.count))
    finally:
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    main()
