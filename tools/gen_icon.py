#!/usr/bin/env python3
"""Draws the program's icon: a clock face on a blue rounded square, with an RFID
tag in the lower right corner. Writes the scalable SVG and PNGs of the sizes the
hicolor theme wants, from the same shapes (python3 standard library only).

    tools/gen_icon.py packaging/icons
"""
import math
import struct
import sys
import zlib
from pathlib import Path

# Shapes on a 256 x 256 canvas: (kind, parameters, colour).
BLUE = (0x2D, 0x6C, 0xDF)
WHITE = (0xFF, 0xFF, 0xFF)
DARK = (0x1E, 0x29, 0x3B)
ORANGE = (0xF5, 0x9E, 0x0B)

SHAPES = [
    ("rrect", (8, 8, 240, 240, 48), BLUE),
    ("circle", (116, 116, 84), WHITE),
    ("line", (116, 116, 116, 58, 9), DARK),   # minute hand
    ("line", (116, 116, 158, 138, 9), DARK),  # hour hand
    ("circle", (116, 116, 11), DARK),
    ("rrect", (150, 168, 92, 64, 12), ORANGE),
    ("rrect", (162, 180, 28, 20, 4), WHITE),
]


def inside(kind, p, x, y):
    if kind == "circle":
        cx, cy, r = p
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    if kind == "rrect":
        rx, ry, w, h, r = p
        if not (rx <= x <= rx + w and ry <= y <= ry + h):
            return False
        qx = min(max(x, rx + r), rx + w - r)
        qy = min(max(y, ry + r), ry + h - r)
        return (x - qx) ** 2 + (y - qy) ** 2 <= r * r
    if kind == "line":  # a stroke with round caps
        x1, y1, x2, y2, wd = p
        dx, dy = x2 - x1, y2 - y1
        t = max(0.0, min(1.0, ((x - x1) * dx + (y - y1) * dy) / (dx * dx + dy * dy)))
        px, py = x1 + t * dx, y1 + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= (wd / 2) ** 2
    raise ValueError(kind)


def svg():
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">']
    for kind, p, c in SHAPES:
        colour = "#%02x%02x%02x" % c
        if kind == "circle":
            out.append(f'  <circle cx="{p[0]}" cy="{p[1]}" r="{p[2]}" fill="{colour}"/>')
        elif kind == "rrect":
            out.append(f'  <rect x="{p[0]}" y="{p[1]}" width="{p[2]}" height="{p[3]}" '
                       f'rx="{p[4]}" fill="{colour}"/>')
        else:
            out.append(f'  <line x1="{p[0]}" y1="{p[1]}" x2="{p[2]}" y2="{p[3]}" '
                       f'stroke="{colour}" stroke-width="{p[4]}" stroke-linecap="round"/>')
    out.append("</svg>")
    return "\n".join(out) + "\n"


def png(size, samples=4):
    scale = 256.0 / size
    rows = []
    for j in range(size):
        row = bytearray([0])
        for i in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sj in range(samples):
                for si in range(samples):
                    x = (i + (si + 0.5) / samples) * scale
                    y = (j + (sj + 0.5) / samples) * scale
                    colour = None
                    for kind, p, c in SHAPES:
                        if inside(kind, p, x, y):
                            colour = c
                    if colour is not None:
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
                        acc[3] += 255
            n = samples * samples
            alpha = acc[3] / n
            if alpha > 0:
                cover = acc[3] / 255
                row += bytes([round(acc[0] / cover), round(acc[1] / cover),
                              round(acc[2] / cover), round(alpha)])
            else:
                row += bytes(4)
        rows.append(bytes(row))

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else "packaging/icons")
    out.mkdir(parents=True, exist_ok=True)
    (out / "velmorandi_quintarok.svg").write_text(svg())
    for size in (48, 256):
        (out / f"velmorandi_quintarok-{size}.png").write_bytes(png(size))


if __name__ == "__main__":
    main()
