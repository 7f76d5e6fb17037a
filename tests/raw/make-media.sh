#!/usr/bin/env bash
# Makes one small file of every carved picture, video, audio and document
# type into DIR with ImageMagick, ffmpeg and a few lines of Python:
#   make-media.sh DIR
# A JPEG gets an EXIF block holding a whole JPEG thumbnail; the PDF has an
# incremental update (two %%EOF lines).
set -euo pipefail
cd "$1"
for tool in convert ffmpeg python3; do
  command -v "$tool" >/dev/null || { echo "make-media.sh: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
im() { convert -size "$1" -seed 7 gradient:navy-orange -attenuate 0.4 +noise Gaussian "${@:2}"; }
im 640x480 -quality 92 plain.jpg
im 160x120 -quality 80 thumb.jpg
im 320x240 png:a.png
im 200x150 a.gif
im 300x200 -type TrueColor a.bmp
im 300x200 -compress none a.tif
im 320x240 -quality 80 a.webp
im 256x256 -quality 60 a.heic
im 256x256 -quality 60 a.avif
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }
video=(-f lavfi -i testsrc=duration=1:size=160x120:rate=25)
audio=(-f lavfi -i sine=frequency=440:duration=2)
ff "${video[@]}" "${audio[@]}" -c:v mpeg4 -c:a aac -shortest a.mp4
ff "${video[@]}" -c:v mpeg4 a.mov
ff "${video[@]}" -c:v mpeg4 a.3gp
ff "${video[@]}" "${audio[@]}" -c:v mpeg4 -c:a flac -shortest a.mkv
ff "${video[@]}" -c:v libvpx -b:v 200k a.webm
ff "${video[@]}" -c:v mpeg4 a.avi
ff "${video[@]}" -c:v mpeg1video a.mpg
ff "${video[@]}" -c:v mpeg2video a.ts
ff "${audio[@]}" a.wav
ff "${audio[@]}" -c:a libmp3lame -b:a 64k a.mp3
ff "${audio[@]}" -c:a libvorbis a.ogg
ff "${audio[@]}" a.flac
ff "${audio[@]}" -c:a aac a.m4a
python3 - <<'PY'
import struct
# JPEG with an EXIF APP1 whose IFD1 holds a whole JPEG thumbnail.
main, thumb = open('plain.jpg', 'rb').read(), open('thumb.jpg', 'rb').read()
ifd0 = struct.pack('<H', 0) + struct.pack('<I', 8 + 6)       # no entries, IFD1 next
ifd1 = struct.pack('<H', 2) + struct.pack('<HHII', 0x201, 4, 1, 8 + 6 + 30) + \
       struct.pack('<HHII', 0x202, 4, 1, len(thumb)) + struct.pack('<I', 0)
tiff = b'II*\x00' + struct.pack('<I', 8) + ifd0 + ifd1 + thumb
app1 = b'Exif\x00\x00' + tiff
open('a.jpg', 'wb').write(main[:2] + b'\xff\xe1' + struct.pack('>H', len(app1) + 2) + app1 + main[2:])
# PDF: one page, then an incremental update that adds an object.
def pdf():
    out, offs = bytearray(b'%PDF-1.4\n%\xe2\xe3\xcf\xd3\n'), {}
    def obj(n, body):
        offs[n] = len(out); out.extend(b'%d 0 obj\n%s\nendobj\n' % (n, body))
    obj(1, b'<< /Type /Catalog /Pages 2 0 R >>')
    obj(2, b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>')
    obj(3, b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>')
    stream = b'BT /F1 12 Tf 20 100 Td (carved) Tj ET ' * 40
    obj(4, b'<< /Length %d >>\nstream\n%s\nendstream' % (len(stream), stream))
    def xref(first, nums, prev):
        at = len(out)
        out.extend(b'xref\n0 1\n0000000000 65535 f \n' if first else b'xref\n')
        for n in nums:
            out.extend(b'%d 1\n%010d 00000 n \n' % (n, offs[n]))
        out.extend(b'trailer\n<< /Size %d /Root 1 0 R%s >>\nstartxref\n%d\n%%%%EOF\n' %
                   (max(offs) + 1, b' /Prev %d' % prev if prev else b'', at))
        return at
    first = xref(True, [1, 2, 3, 4], 0)
    obj(5, b'<< /Producer (salvora test) >>')
    xref(False, [5], first)
    return bytes(out)
open('a.pdf', 'wb').write(pdf())
rtf = b'{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times;}}' + b''.join(
    b'{\\pard Line %d with \\{braces\\} and \\\\ slashes\\par}\n' % i for i in range(300)) + b'}\r\n'
open('a.rtf', 'wb').write(rtf)
PY
rm -f plain.jpg thumb.jpg
