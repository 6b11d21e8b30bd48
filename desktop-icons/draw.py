#!/usr/bin/env python3
"""Draws the application icons: the 16-pixel image by hand, pixel by pixel (it is also the default
window icon, so its pixels go into the context layer as well), and the larger ones from shapes,
supersampled. Standard library only; run it again after changing the artwork and commit its output.

The picture: a rounded green square, shaded diagonally; a pale path that starts at a dot near the
top, runs down, turns right and ends in an arrow pointing at an olive ring with an eye in it."""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

LIGHT = (69, 173, 69)
DARK = (5, 40, 5)
PALE = (178, 226, 160)
YELLOWISH = (221, 210, 129)
OLIVE = (71, 110, 41)
CREAM = (225, 220, 189)
PUPIL = (24, 40, 18)


def lerp(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def fill(x, y, n):
    """The diagonal shade at pixel centre (x, y) of an n-pixel image."""
    return lerp(LIGHT, DARK, (x + y) / (2 * (n - 1)))


def draw_16():
    n = 16
    px = [[fill(x, y, n) + (255,) for x in range(n)] for y in range(n)]
    # Rounded corners: the corner pixel clear, the next three along each edge fading in.
    edge = [0x00, 0x60, 0xD5, 0xFB]
    for cx, cy, dx, dy in ((0, 0, 1, 1), (n - 1, 0, -1, 1), (0, n - 1, 1, -1), (n - 1, n - 1, -1, -1)):
        for i, a in enumerate(edge):
            for x, y in ((cx + dx * i, cy), (cx, cy + dy * i)):
                r, g, b, _ = px[y][x]
                px[y][x] = (r, g, b, a)
    # The path, in 1-based columns and rows as one reads the picture: down column 6 from row 4.
    def put(col, row, rgb):
        px[row - 1][col - 1] = rgb + (255,)

    put(6, 4, lerp(PALE, YELLOWISH, 0.6))
    put(6, 5, YELLOWISH)
    for row, t in ((6, 0.55), (7, 0.3), (8, 0.1), (9, 0.0)):
        put(6, row, lerp(PALE, YELLOWISH, t))
    put(6, 10, lerp(PALE, YELLOWISH, 0.35))
    # The bend to the right, in yellowish tones, leading to the ring.
    put(7, 11, lerp(YELLOWISH, PALE, 0.2))
    put(8, 11, lerp(YELLOWISH, OLIVE, 0.15))
    put(8, 12, lerp(YELLOWISH, OLIVE, 0.25))
    put(9, 12, lerp(YELLOWISH, OLIVE, 0.3))
    # The ring and its cream centre, at column 12, row 12.
    for col, row in ((11, 11), (12, 11), (13, 11), (11, 12), (13, 12), (11, 13), (12, 13), (13, 13)):
        put(col, row, OLIVE)
    put(12, 12, CREAM)
    return px


def seg_dist(px, py, ax, ay, bx, by):
    vx, vy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy)))
    return math.hypot(px - ax - t * vx, py - ay - t * vy)


def shape_colour(u, v):
    """Colour (with alpha) of the point (u, v) of the unit square, or None outside the icon."""
    r = 0.2
    qx = max(abs(u - 0.5) - (0.5 - r), 0.0)
    qy = max(abs(v - 0.5) - (0.5 - r), 0.0)
    if math.hypot(qx, qy) > r:
        return None
    colour = lerp(LIGHT, DARK, (u + v) / 2)
    w = 0.045  # half the stroke width
    # Ring with an eye, where the path ends.
    rx, ry = 0.72, 0.70
    d = math.hypot(u - rx, v - ry)
    if 0.105 <= d <= 0.155:
        return OLIVE
    # The eye: an almond of two circle arcs, with a pupil.
    if d < 0.105:
        if math.hypot(u - rx, v - ry) < 0.03:
            return PUPIL
        if math.hypot(u - rx, v - ry + 0.085) < 0.12 and math.hypot(u - rx, v - ry - 0.085) < 0.12:
            return CREAM
        return colour
    # The dot near the top.
    if math.hypot(u - 0.33, v - 0.2) < 0.065:
        return YELLOWISH
    # Down from the dot, then a quarter turn to the right.
    turn = 0.12
    top, bend_y = 0.3, 0.58
    path_tint = None
    if seg_dist(u, v, 0.33, top, 0.33, bend_y) < w:
        path_tint = (v - top) / (bend_y - top)
    elif u <= 0.33 + turn and v >= bend_y and abs(math.hypot(u - 0.33 - turn, v - bend_y) - turn) < w:
        path_tint = 1.0
    elif seg_dist(u, v, 0.33 + turn, bend_y + turn, 0.5, bend_y + turn) < w:
        path_tint = 1.0
    if path_tint is not None:
        return lerp(YELLOWISH, PALE, min(1.0, 0.3 + path_tint))
    # The arrow head, pointing right at the ring.
    tip, base, half = 0.6, 0.5, 0.085
    if base <= u <= tip and abs(v - bend_y - turn) <= half * (tip - u) / (tip - base):
        return PALE
    return colour


def draw_scaled(n):
    ss = 4 if n <= 128 else 3
    rows = []
    for y in range(n):
        row = []
        for x in range(n):
            acc = [0.0, 0.0, 0.0]
            hits = 0
            for j in range(ss):
                for i in range(ss):
                    c = shape_colour((x + (i + 0.5) / ss) / n, (y + (j + 0.5) / ss) / n)
                    if c is not None:
                        hits += 1
                        for k in range(3):
                            acc[k] += c[k]
            if hits == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(round(a / hits) for a in acc) + (round(255 * hits / (ss * ss)),))
        rows.append(row)
    return rows


def png_bytes(px):
    n = len(px)
    raw = b"".join(b"\0" + bytes(c for p in row for c in p) for row in px)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", n, n, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico_bytes(images):
    """An ICO file whose images are PNG streams (allowed since Windows Vista)."""
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, blobs = b"", b""
    for n, data in images:
        entries += struct.pack("<BBBBHHII", n % 256, n % 256, 0, 0, 1, 32, len(data), offset)
        blobs += data
        offset += len(data)
    return head + entries + blobs


def main():
    images = {16: draw_16()}
    for n in (22, 24, 32, 48, 64, 128, 256, 512):
        images[n] = draw_scaled(n)
    pngs = {n: png_bytes(px) for n, px in images.items()}
    for n, data in pngs.items():
        with open(os.path.join(HERE, f"{n}x{n}.png"), "wb") as f:
            f.write(data)
    for name, n in (("128x128@2x.png", 256), ("icon.png", 512)):
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(pngs[n])
    with open(os.path.join(HERE, "icon.ico"), "wb") as f:
        f.write(ico_bytes([(n, pngs[n]) for n in (16, 24, 32, 48, 64, 128, 256)]))
    # The 16-pixel image, straight RGBA rows from the top, for the default window icon.
    flat = [c for row in images[16] for p in row for c in p]
    lines = [", ".join(f"0x{c:02x}" for c in flat[i:i + 16]) + "," for i in range(0, len(flat), 16)]
    with open(os.path.join(ROOT, "context", "src", "default_icon_rgba.inc"), "w") as f:
        f.write("// Written by desktop-icons/draw.py: the 16 x 16 icon, RGBA, rows from the top.\n")
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
