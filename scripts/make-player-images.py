#!/usr/bin/env python3
"""Writes the music player's pictures into resources/images/.

CD-Cover.png     a jewel case 600 x 446 whose window (x 79, y 20, 428 x 406)
                 is see-through, so the artwork drawn under it shows
big_play[_over].png, big_pause[_over].png
                 the large play / pause buttons, 88 x 88 (the _over ones darker)
error_placeholder.png
                 a grey frame with a crossed picture, 200 x 200
music_player_bg.jpg
                 a dark blue gradient 390 x 844 (made as PNG, turned into JPEG by ffmpeg)

Usage: scripts/make-player-images.py [resources-folder]"""
import math
import os
import struct
import subprocess
import sys
import tempfile
import zlib


def write_png(path, w, h, pixel):
    raw = bytearray()
    for y in range(h):
        raw.append(0)
        for x in range(w):
            raw.extend(bytes(pixel(x, y)))
    def chunk(tag, data):
        c = struct.pack(">I", len(data)) + tag + data
        return c + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def cover(x, y):
    W, H = 600, 446
    wx, wy, ww, wh = 79, 20, 428, 406
    if wx <= x < wx + ww and wy <= y < wy + wh:
        # a faint gloss over the window's upper left
        g = max(0.0, 1.0 - (x - wx + y - wy) / 300.0)
        return (255, 255, 255, int(40 * g))
    if x < 60:
        # the spine, with ridges
        shade = 40 + (12 if (y // 6) % 2 else 0)
        return (shade, shade, shade + 6, 255)
    edge = min(x, y, W - 1 - x, H - 1 - y)
    v = 70 + min(edge, 20) * 4
    return (v, v, v + 10, 235)


def button(kind, over):
    S = 88
    def px(x, y):
        cx, cy = x + 0.5 - S / 2, y + 0.5 - S / 2
        d = math.hypot(cx, cy)
        if d > S / 2:
            return (0, 0, 0, 0)
        a = int(255 * min(1.0, S / 2 - d))
        ring = d > S / 2 - 4
        if kind == "play":
            inside = cx > -12 and cx < 20 and abs(cy) < (20 - cx) * 20 / 32
        else:
            inside = abs(cy) < 20 and (-16 < cx < -4 or 4 < cx < 16)
        if ring or inside:
            v = 200 if over else 255
            return (v, v, v, a)
        return (0, 0, 0, int(a * (0.55 if over else 0.35)))
    return S, S, px


def placeholder(x, y):
    S = 200
    if x < 4 or y < 4 or x >= S - 4 or y >= S - 4:
        return (150, 150, 150, 255)
    if abs(x - y) < 3 or abs(x + y - S) < 3:
        return (170, 170, 170, 255)
    return (225, 225, 225, 255)


def background(x, y):
    t = y / 844.0
    return (int(20 + 20 * t), int(24 + 30 * t), int(48 + 60 * t), 255)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "resources")
    images = os.path.join(root, "images")
    os.makedirs(images, exist_ok=True)
    write_png(os.path.join(images, "CD-Cover.png"), 600, 446, cover)
    for kind in ("play", "pause"):
        for over in (False, True):
            w, h, px = button(kind, over)
            write_png(os.path.join(images, "big_%s%s.png" % (kind, "_over" if over else "")), w, h, px)
    write_png(os.path.join(images, "error_placeholder.png"), 200, 200, placeholder)
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "bg.png")
        write_png(src, 390, 844, background)
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", src, "-q:v", "3",
                        os.path.join(images, "music_player_bg.jpg")], check=True)


if __name__ == "__main__":
    main()
