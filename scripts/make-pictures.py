#!/usr/bin/env python3
"""Draws every picture of the desktop program.

Writes the Qt resource file that lists them and SVG files (backgrounds, button faces, tree and list images, the
application icon, the splash artwork) and the wait animation (an animated
GIF, the one format Qt's movie class plays without extra plugins) into
ui/resources/. Everything here is drawn from plain shapes; no lettering is
baked into a picture: the program draws its texts over them with the
desktop's font.

    scripts/make-pictures.py            # rewrite ui/resources/
    scripts/make-pictures.py --check    # fail when the committed files differ
"""
import argparse
import math
import os
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "ui", "resources")

# Colours of the program.
BLUE = "#2d5f8b"
BLUE_DARK = "#1d4466"
BLUE_LIGHT = "#5d8dbb"
GREEN = "#2e7d32"
GREEN_DARK = "#1b5e20"
GREEN_LIGHT = "#5aa55e"
RED = "#b3261e"
RED_DARK = "#7f1710"
RED_LIGHT = "#d9534b"
GREY = "#c8d0d8"
GREY_DARK = "#8d99a6"
GREY_LIGHT = "#e3e8ed"
INK = "#33404d"
PAPER = "#ffffff"
FOLDER = "#e8b13a"
FOLDER_DARK = "#b07c12"
FOLDER_LIGHT = "#f6d37a"


def svg(width, height, body, defs=""):
    head = (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
            f'viewBox="0 0 {width} {height}">\n')
    if defs:
        head += f"<defs>\n{defs}</defs>\n"
    return head + body + "</svg>\n"


def stop(offset, colour):
    # "#rrggbbaa" as a colour and an opacity: Qt's SVG renderer reads only
    # six digits and takes eight for black.
    if len(colour) == 9:
        alpha = int(colour[7:], 16) / 255
        return f'<stop offset="{offset}" stop-color="{colour[:7]}" stop-opacity="{alpha:g}"/>'
    return f'<stop offset="{offset}" stop-color="{colour}"/>'


def linear(ident, stops, x1=0, y1=0, x2=0, y2=1):
    s = "".join(stop(o, c) for o, c in stops)
    return f'<linearGradient id="{ident}" x1="{x1}" y1="{y1}" x2="{x2}" y2="{y2}">{s}</linearGradient>\n'


def radial(ident, stops, cx=0.5, cy=0.5, r=0.5):
    s = "".join(stop(o, c) for o, c in stops)
    return f'<radialGradient id="{ident}" cx="{cx}" cy="{cy}" r="{r}">{s}</radialGradient>\n'


# ---------------------------------------------------------------- backgrounds

def main_background():
    # Stretched over the main window: soft, so every text on it stays legible.
    defs = linear("sky", [(0, "#f4f7fb"), (0.55, "#e6edf5"), (1, "#d5e0ec")])
    defs += radial("glow", [(0, "#ffffff"), (1, "#ffffff00")], cx=0.2, cy=0.15, r=0.6)
    body = '<rect width="800" height="560" fill="url(#sky)"/>\n'
    body += '<rect width="800" height="560" fill="url(#glow)" opacity="0.8"/>\n'
    # A faint platter in the lower right corner.
    for r, op in ((260, 0.05), (200, 0.05), (140, 0.06), (80, 0.07)):
        body += f'<circle cx="760" cy="560" r="{r}" fill="none" stroke="{BLUE}" stroke-width="18" opacity="{op}"/>\n'
    body += f'<rect y="0" width="800" height="6" fill="{BLUE}" opacity="0.85"/>\n'
    return svg(800, 560, body, defs)


def tile(base, line, dot):
    # A 48 x 48 tile that repeats without seams.
    body = f'<rect width="48" height="48" fill="{base}"/>\n'
    body += f'<path d="M0 48 L48 0 M-12 12 L12 -12 M36 60 L60 36" stroke="{line}" stroke-width="1" opacity="0.5"/>\n'
    body += f'<circle cx="12" cy="12" r="1.2" fill="{dot}" opacity="0.45"/>\n'
    body += f'<circle cx="36" cy="36" r="1.2" fill="{dot}" opacity="0.45"/>\n'
    return svg(48, 48, body)


def splash():
    defs = linear("band", [(0, BLUE_DARK), (1, BLUE)], 0, 0, 1, 1)
    defs += radial("plate", [(0, "#f7fafc"), (0.7, "#cfdbe6"), (1, "#9fb3c6")])
    body = '<rect width="500" height="280" fill="url(#band)"/>\n'
    body += '<rect y="200" width="500" height="80" fill="#000000" opacity="0.12"/>\n'
    # A disk platter with its read arm, and a green arc: data coming back.
    body += '<circle cx="405" cy="112" r="78" fill="url(#plate)" stroke="#e9f0f6" stroke-width="3"/>\n'
    for r in (62, 48, 34):
        body += f'<circle cx="405" cy="112" r="{r}" fill="none" stroke="#8aa2b8" stroke-width="1" opacity="0.6"/>\n'
    body += '<circle cx="405" cy="112" r="12" fill="#e9f0f6" stroke="#7d93a8" stroke-width="2"/>\n'
    body += '<path d="M470 32 L470 50 L430 98" stroke="#56677a" stroke-width="7" fill="none" stroke-linecap="round"/>\n'
    body += '<circle cx="470" cy="32" r="8" fill="#56677a"/>\n'
    body += (f'<path d="M325 150 A86 86 0 0 0 470 175" stroke="{GREEN_LIGHT}" stroke-width="9" fill="none" '
             'stroke-linecap="round"/>\n')
    body += f'<path d="M458 160 L478 180 L452 186 Z" fill="{GREEN_LIGHT}"/>\n'
    return svg(500, 280, body, defs)


# ---------------------------------------------------------------- button faces

def button_face(top, bottom, border, pressed=False):
    # 96 x 28; the program keeps the ends (the height's worth) and stretches
    # the middle, so the rounded corners stay round at any width.
    if pressed:
        top, bottom = bottom, top
    defs = linear("face", [(0, top), (1, bottom)])
    body = f'<rect x="0.75" y="0.75" width="94.5" height="26.5" rx="6" fill="url(#face)" stroke="{border}" stroke-width="1.5"/>\n'
    if not pressed:
        body += '<rect x="2.5" y="2.2" width="91" height="11" rx="4.5" fill="#ffffff" opacity="0.18"/>\n'
    else:
        body += '<rect x="2" y="2" width="92" height="5" rx="2.5" fill="#000000" opacity="0.15"/>\n'
    return svg(96, 28, body, defs)


FACES = {
    "plain": (BLUE_LIGHT, BLUE, BLUE_DARK),
    "accent": (GREEN_LIGHT, GREEN, GREEN_DARK),
    "stop": (RED_LIGHT, RED, RED_DARK),
}


# ---------------------------------------------------------------- 16 x 16 images

def icon(body, defs=""):
    return svg(16, 16, body, defs)


def page(fill=PAPER, edge=GREY_DARK):
    # A sheet with a folded corner.
    return (f'<path d="M3.5 1.5 H10 L13.5 5 V14.5 H3.5 Z" fill="{fill}" stroke="{edge}" stroke-width="1"/>\n'
            f'<path d="M10 1.5 V5 H13.5" fill="#e4e9ee" stroke="{edge}" stroke-width="1"/>\n')


def band(colour):
    return f'<rect x="3.5" y="8" width="10" height="6.5" fill="{colour}"/>\n'


def folder(body_colour=FOLDER, tab=FOLDER_DARK, front=FOLDER_LIGHT, open_=False, extra=""):
    s = f'<path d="M1.5 3.5 H6 L7.5 5 H14.5 V13.5 H1.5 Z" fill="{body_colour}" stroke="{tab}" stroke-width="1"/>\n'
    if open_:
        s += f'<path d="M3.5 7.5 H15.5 L13.5 13.5 H1.5 Z" fill="{front}" stroke="{tab}" stroke-width="1"/>\n'
    else:
        s += f'<rect x="1.5" y="6.5" width="13" height="7" fill="{front}" stroke="{tab}" stroke-width="1"/>\n'
    return s + extra


def deleted_mark():
    # A red cross in the lower right corner.
    return ('<circle cx="11.5" cy="11.5" r="4" fill="#ffffff"/>'
            f'<path d="M9.5 9.5 L13.5 13.5 M13.5 9.5 L9.5 13.5" stroke="{RED}" stroke-width="1.8" stroke-linecap="round"/>\n')


def lines(x0, x1, ys, colour=GREY_DARK):
    return "".join(f'<path d="M{x0} {y} H{x1}" stroke="{colour}" stroke-width="1"/>\n' for y in ys)


def disk_drive():
    return ('<rect x="1.5" y="4.5" width="13" height="8" rx="1.5" fill="#dfe5eb" stroke="#59677a" stroke-width="1"/>\n'
            '<rect x="1.5" y="9.5" width="13" height="3" rx="1" fill="#aab6c3"/>\n'
            f'<circle cx="12" cy="11" r="0.9" fill="{GREEN}"/>\n'
            '<path d="M3.5 11 H8" stroke="#59677a" stroke-width="1"/>\n')


def tree_images():
    out = {}
    # 0: a volume (file system) found on the disk.
    out["tree-volume"] = icon(
        f'<rect x="1.5" y="3.5" width="13" height="9" rx="1.5" fill="{BLUE_LIGHT}" stroke="{BLUE_DARK}" stroke-width="1"/>\n'
        '<path d="M4 6.5 H12 M4 9.5 H9" stroke="#ffffff" stroke-width="1.2"/>\n')
    # 1: a disk or a partition.
    out["tree-disk"] = icon(disk_drive())
    # 2: a root item (the computer, a disk's partitions, the found volumes).
    out["tree-root"] = icon(
        f'<rect x="1.5" y="2.5" width="13" height="9" rx="1" fill="{BLUE_DARK}" stroke="{INK}" stroke-width="1"/>\n'
        '<rect x="3" y="4" width="10" height="6" fill="#9cc3e6"/>\n'
        f'<path d="M6 11.5 L5 14.5 H11 L10 11.5" fill="{GREY}" stroke="{INK}" stroke-width="1"/>\n')
    out["tree-folder-closed"] = icon(folder())
    out["tree-folder-deleted"] = icon(folder(extra=deleted_mark()))
    out["tree-partition"] = icon(
        '<rect x="1.5" y="4.5" width="13" height="8" rx="1" fill="#dfe5eb" stroke="#59677a" stroke-width="1"/>\n'
        f'<rect x="2.5" y="5.5" width="6" height="6" fill="{BLUE_LIGHT}"/>\n')
    out["tree-folder-lost"] = icon(folder(body_colour="#b9c2cc", tab="#6b7785", front="#d8dee5",
                                          extra=f'<path d="M6.5 8.3 Q8 6.8 9.5 8.3 Q9.5 9.5 8 10 V10.8" fill="none" '
                                                f'stroke="{INK}" stroke-width="1.1"/><circle cx="8" cy="12.2" r="0.7" fill="{INK}"/>\n'))
    out["tree-folder-open"] = icon(folder(open_=True))
    return out


def kind_images():
    out = {}
    out["kind-folder"] = icon(folder())
    out["kind-archive"] = icon(page() + band("#8e6bb5") +
                               '<path d="M8.5 2 V8 M7.5 3 H9.5 M7.5 5 H9.5 M7.5 7 H9.5" stroke="#5d3f80" stroke-width="1"/>\n'
                               '<rect x="7" y="9" width="3" height="3" fill="#ffffff" stroke="#5d3f80" stroke-width="0.8"/>\n')
    out["kind-spreadsheet"] = icon(page() +
                                   f'<rect x="5" y="6" width="7" height="7" fill="#e6f4e7" stroke="{GREEN}" stroke-width="1"/>\n'
                                   f'<path d="M5 8.5 H12 M5 10.8 H12 M7.5 6 V13" stroke="{GREEN}" stroke-width="0.8"/>\n')
    out["kind-document"] = icon(page() + lines(5, 12, (7, 9, 11, 13), "#5d8dbb") +
                                f'<rect x="4.5" y="3" width="4" height="2.5" fill="{BLUE}"/>\n')
    out["kind-presentation"] = icon(page() +
                                    '<circle cx="8.5" cy="10" r="3.2" fill="#f0a35e" stroke="#b5651d" stroke-width="0.8"/>\n'
                                    '<path d="M8.5 10 V6.8 A3.2 3.2 0 0 1 11.7 10 Z" fill="#b5651d"/>\n')
    out["kind-folder-deleted"] = icon(folder(extra=deleted_mark()))
    out["kind-program"] = icon(
        '<rect x="1.5" y="2.5" width="13" height="11" rx="1" fill="#ffffff" stroke="#59677a" stroke-width="1"/>\n'
        f'<rect x="1.5" y="2.5" width="13" height="3" fill="{BLUE}"/>\n'
        '<circle cx="12.5" cy="4" r="0.8" fill="#ffffff"/>\n'
        + lines(3.5, 10, (8, 10, 12)))
    out["kind-font"] = icon(page() + f'<path d="M5.5 6.5 H11.5 M8.5 6.5 V13" stroke="{INK}" stroke-width="1.8"/>\n')
    out["kind-cpp"] = icon(page() +
                           f'<path d="M8 7 A2.6 2.6 0 1 0 8 12" fill="none" stroke="{BLUE_DARK}" stroke-width="1.4"/>\n'
                           f'<path d="M9 9.5 H12 M10.5 8 V11" stroke="{RED}" stroke-width="1"/>\n')
    out["kind-detail"] = icon(disk_drive())
    out["kind-header"] = icon(page() +
                              f'<path d="M6.5 6 V13 M6.5 10 Q6.5 8.5 8.5 8.5 Q10.5 8.5 10.5 10 V13" fill="none" '
                              f'stroke="{BLUE_DARK}" stroke-width="1.4"/>\n')
    out["kind-web"] = icon(
        f'<circle cx="8" cy="8" r="6.5" fill="#d7ecfb" stroke="{BLUE}" stroke-width="1"/>\n'
        f'<ellipse cx="8" cy="8" rx="2.8" ry="6.5" fill="none" stroke="{BLUE}" stroke-width="0.9"/>\n'
        f'<path d="M1.5 8 H14.5 M2.6 4.8 H13.4 M2.6 11.2 H13.4" stroke="{BLUE}" stroke-width="0.9"/>\n')
    out["kind-help"] = icon(
        f'<circle cx="8" cy="8" r="6.5" fill="{BLUE}" stroke="{BLUE_DARK}" stroke-width="1"/>\n'
        '<path d="M5.8 6.2 Q5.8 4 8 4 Q10.2 4 10.2 6 Q10.2 7.4 8.6 8 Q8 8.3 8 9.4" fill="none" stroke="#ffffff" '
        'stroke-width="1.6" stroke-linecap="round"/>\n'
        '<circle cx="8" cy="11.8" r="1" fill="#ffffff"/>\n')
    out["kind-file-deleted"] = icon(page() + deleted_mark())
    out["kind-pdf"] = icon(page() + band(RED) + '<path d="M5.5 11.2 H11.5" stroke="#ffffff" stroke-width="1.4"/>\n')
    out["kind-registry"] = icon(
        '<rect x="2" y="7.5" width="5" height="5" fill="#6fa3d6" stroke="#2d5f8b" stroke-width="0.9"/>\n'
        '<rect x="8" y="7.5" width="5" height="5" fill="#88c57f" stroke="#2e7d32" stroke-width="0.9"/>\n'
        '<rect x="5" y="2" width="5" height="5" fill="#e8b13a" stroke="#b07c12" stroke-width="0.9"/>\n')
    out["kind-sound"] = icon(
        f'<path d="M6 12 V4 L12.5 2.5 V10.5" fill="none" stroke="{INK}" stroke-width="1.3"/>\n'
        f'<ellipse cx="4.6" cy="12.2" rx="2" ry="1.6" fill="{INK}"/>\n'
        f'<ellipse cx="11.1" cy="10.7" rx="2" ry="1.6" fill="{INK}"/>\n')
    out["kind-video"] = icon(
        '<rect x="1.5" y="3.5" width="13" height="9" rx="1" fill="#3b4550" stroke="#1f262d" stroke-width="1"/>\n'
        + "".join(f'<rect x="{x}" y="4.3" width="1.4" height="1.4" fill="#ffffff"/><rect x="{x}" y="10.3" width="1.4" '
                  'height="1.4" fill="#ffffff"/>\n' for x in (2.8, 5.8, 8.8, 11.8))
        + '<path d="M6.5 6.5 L10 8 L6.5 9.5 Z" fill="#f6d37a"/>\n')
    out["kind-file"] = icon(page())
    out["kind-text"] = icon(page() + lines(5, 12, (7, 9, 11, 13)))
    return out


def app_icon():
    # The program's icon: a platter with a green arrow coming back off it.
    defs = radial("p", [(0, "#ffffff"), (0.65, "#d3dee8"), (1, "#9cb1c4")])
    defs += linear("case", [(0, BLUE_LIGHT), (1, BLUE_DARK)])
    body = '<rect x="4" y="4" width="56" height="56" rx="10" fill="url(#case)"/>\n'
    body += '<circle cx="30" cy="34" r="20" fill="url(#p)" stroke="#eef3f7" stroke-width="1.5"/>\n'
    body += '<circle cx="30" cy="34" r="13" fill="none" stroke="#8aa2b8" stroke-width="0.8"/>\n'
    body += '<circle cx="30" cy="34" r="4" fill="#eef3f7" stroke="#6f859a" stroke-width="1.2"/>\n'
    body += (f'<path d="M45 46 C55 38 56 22 46 14" fill="none" stroke="{GREEN_LIGHT}" stroke-width="5.5" '
             'stroke-linecap="round"/>\n')
    body += f'<path d="M38 11 L51 9 L47 22 Z" fill="{GREEN_LIGHT}"/>\n'
    return svg(64, 64, body, defs)


# ---------------------------------------------------------------- wait animation (GIF)

def lzw_encode(pixels, min_code_size):
    """GIF's variable-length LZW, codes packed least significant bit first."""
    clear = 1 << min_code_size
    end = clear + 1
    out = bytearray()
    bit_buffer = 0
    bit_count = 0

    def emit(code, size):
        nonlocal bit_buffer, bit_count
        bit_buffer |= code << bit_count
        bit_count += size
        while bit_count >= 8:
            out.append(bit_buffer & 0xFF)
            bit_buffer >>= 8
            bit_count -= 8

    code_size = min_code_size + 1
    table = {bytes([i]): i for i in range(clear)}
    next_code = end + 1
    emit(clear, code_size)
    prefix = b""
    for p in pixels:
        candidate = prefix + bytes([p])
        if candidate in table:
            prefix = candidate
            continue
        emit(table[prefix], code_size)
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            if next_code > (1 << code_size) and code_size < 12:
                code_size += 1
        else:
            emit(clear, code_size)
            table = {bytes([i]): i for i in range(clear)}
            next_code = end + 1
            code_size = min_code_size + 1
        prefix = bytes([p])
    if prefix:
        emit(table[prefix], code_size)
    emit(end, code_size)
    if bit_count:
        out.append(bit_buffer & 0xFF)
    return bytes(out)


def sub_blocks(data):
    out = bytearray()
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out.append(len(chunk))
        out += chunk
    out.append(0)
    return bytes(out)


def hex_rgb(h):
    return int(h[1:3], 16), int(h[3:5], 16), int(h[5:7], 16)


def wait_gif(size=128, frames=12):
    """A ring of dots turning round a small platter, drawn at twice the size
    it is shown (so it stays sharp at 200%). Every pixel is one base colour
    laid over white with some coverage, so a palette of 8 bases x 32 levels
    holds the picture exactly enough."""
    bases = [hex_rgb(c) for c in (BLUE, "#9fb3c6", "#6f859a", "#eef3f7", GREY, BLUE_DARK, GREEN, INK)]
    levels = 32
    palette = bytearray()
    for base in bases:
        for k in range(levels):
            t = k / (levels - 1)
            palette += bytes(round(255 + (c - 255) * t) for c in base)

    def index(base, coverage):
        return base * levels + max(0, min(levels - 1, round(coverage * (levels - 1))))

    centre = size / 2
    ring = size * 0.36
    dot = size * 0.062
    n_dots = 12

    def disc_coverage(x, y, cx, cy, r):
        d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
        return max(0.0, min(1.0, r - d + 0.5))

    # The platter does not move: draw it once.
    still = [index(0, 0.0)] * (size * size)
    plate_r = size * 0.2
    for y in range(size):
        for x in range(size):
            d = math.hypot(x + 0.5 - centre, y + 0.5 - centre)
            if d <= plate_r + 1:
                edge = max(0.0, min(1.0, plate_r - d + 0.5))
                if d < size * 0.055:
                    still[y * size + x] = index(2, 1.0)  # hub
                elif abs(d - plate_r * 0.62) < 0.6:
                    still[y * size + x] = index(1, 0.8)  # a track
                else:
                    still[y * size + x] = index(1, 0.55 * edge)

    out = bytearray(b"GIF89a")
    out += size.to_bytes(2, "little") + size.to_bytes(2, "little")
    out += bytes([0xF7, 0, 0])  # global table of 256 colours
    out += palette
    out += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop for ever
    for f in range(frames):
        pix = list(still)
        for i in range(n_dots):
            angle = 2 * math.pi * i / n_dots - math.pi / 2
            cx = centre + ring * math.cos(angle)
            cy = centre + ring * math.sin(angle)
            age = (f - i) % n_dots  # 0: the leading dot
            strength = max(0.18, 1.0 - age / (n_dots * 0.75))
            r = dot * (0.75 + 0.25 * strength)
            for y in range(int(cy - r - 2), int(cy + r + 3)):
                for x in range(int(cx - r - 2), int(cx + r + 3)):
                    cov = disc_coverage(x, y, cx, cy, r)
                    if cov > 0:
                        pix[y * size + x] = index(0, cov * strength)
        out += b"\x21\xF9\x04" + bytes([0x04]) + (8).to_bytes(2, "little") + b"\x00\x00"  # 80 ms, keep
        out += b"\x2C" + (0).to_bytes(2, "little") * 2 + size.to_bytes(2, "little") * 2 + b"\x00"
        out += bytes([8]) + sub_blocks(lzw_encode(pix, 8))
    out += b"\x3B"
    return bytes(out)


# ---------------------------------------------------------------- all files

def pictures():
    files = {
        "pictures/background-main.svg": main_background(),
        "pictures/background-dialog.svg": tile("#f3f6f9", "#d3dde6", "#9fb3c6"),
        "pictures/background-settings.svg": tile("#f4f8f2", "#d6e3d2", "#9cb895"),
        "pictures/splash.svg": splash(),
        "pictures/app-icon.svg": app_icon(),
    }
    for name, (top, bottom, border) in FACES.items():
        files[f"pictures/button-{name}-normal.svg"] = button_face(top, bottom, border)
        files[f"pictures/button-{name}-pressed.svg"] = button_face(top, bottom, border, pressed=True)
    files["pictures/button-disabled.svg"] = button_face(GREY_LIGHT, GREY, GREY_DARK)
    for name, text in tree_images().items():
        files[f"pictures/{name}.svg"] = text
    for name, text in kind_images().items():
        files[f"pictures/{name}.svg"] = text
    files["wait.gif"] = wait_gif()
    files["salvora.qrc"] = resource_file(sorted(files))
    return files


def resource_file(names):
    # Everything above, and the user guide (shown in a window when the
    # desktop has no browser).
    lines_ = ['<!DOCTYPE RCC><RCC version="1.0">', '<qresource prefix="/salvora">']
    lines_ += [f"  <file>{n}</file>" for n in names]
    lines_ += ['  <file alias="guide/index.html">../../docs/guide/index.html</file>',
               '  <file alias="guide/guide.css">../../docs/guide/guide.css</file>',
               "</qresource>", "</RCC>"]
    return "\n".join(lines_) + "\n"


def write_all(root):
    for rel, content in pictures().items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        data = content if isinstance(content, bytes) else content.encode("utf-8")
        with open(path, "wb") as f:
            f.write(data)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="compare with ui/resources/ instead of writing")
    args = parser.parse_args()
    if not args.check:
        write_all(OUT)
        return 0
    stale = []
    for rel, content in pictures().items():
        data = content if isinstance(content, bytes) else content.encode("utf-8")
        try:
            with open(os.path.join(OUT, rel), "rb") as f:
                if f.read() != data:
                    stale.append(rel)
        except OSError:
            stale.append(rel)
    if stale:
        print("pictures out of date (run scripts/make-pictures.py):", " ".join(stale))
        return 1
    print("pictures: up to date")
    return 0


if __name__ == "__main__":
    sys.exit(main())
