#!/usr/bin/python3
"""Makes a small photo-library folder: stills with EXIF dates and orientations,
a PNG without EXIF, a portrait video with a display matrix, a Live Photo pair,
an album, an empty album, a shared album, a hidden and a favourite photo, and a
.trash entry.  Usage: photo_fixture.py <folder>"""
import os
import struct
import subprocess
import sys
import time

from PIL import Image

root = sys.argv[1]


def still(rel, size, date=None, offset=None, orientation=None, colour=(200, 30, 30)):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    im = Image.new("RGB", size, colour)
    # A bright block in the top-left corner shows which way the picture is turned.
    im.paste((255, 255, 255), (0, 0, max(1, size[0] // 4), max(1, size[1] // 4)))
    exif = Image.Exif()
    if orientation:
        exif[274] = orientation
    sub = {}
    if date:
        sub[36867] = date
    if offset:
        sub[36881] = offset
    if sub:
        exif[0x8769] = sub
    im.save(path, quality=90, exif=exif.tobytes())


def set_rotation(path, degrees):
    """Writes a clockwise display rotation into the track header's matrix, as
    phone cameras do for portrait recordings."""
    data = bytearray(open(path, "rb").read())
    i = data.find(b"tkhd")
    version = data[i + 4]
    matrix = i + 4 + 4 + (32 if version == 1 else 20) + 8 + 8
    one, neg = 0x00010000, -0x00010000
    a, b, c, d = {90: (0, one, neg, 0), 180: (neg, 0, 0, neg), 270: (0, neg, one, 0)}[degrees]
    struct.pack_into(">9i", data, matrix, a, b, 0, c, d, 0, 0, 0, 0x40000000)
    open(path, "wb").write(data)


def video(rel, size, seconds, rotate=None, created=None):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    cmd = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
           "-i", "testsrc=size=%dx%d:rate=10" % size, "-t", str(seconds),
           "-c:v", "libx264", "-pix_fmt", "yuv420p"]
    if created:
        cmd += ["-metadata", "creation_time=" + created]
    subprocess.run(cmd + [path], check=True)
    if rotate:
        set_rotation(path, rotate)


os.makedirs(root, exist_ok=True)
still("IMG_0042.JPG", (400, 300), "2024:05:01 14:03:59")
still("IMG_0044.JPG", (600, 400), "2024:05:01 09:00:00", "+02:00", orientation=6)
Image.new("RGB", (32, 20), (10, 10, 200)).save(os.path.join(root, "Screenshot.png"))
os.utime(os.path.join(root, "Screenshot.png"), (1704024000, 1704024000))  # 2023-12-31 12:00 UTC
# A phone's HEIC photo that nothing here decodes: dated by its mtime.
with open(os.path.join(root, "IMG_0060.HEIC"), "wb") as f:
    f.write(b"\0\0\0\x18ftypheic" + b"\0" * 64)
noon = time.mktime((2024, 5, 1, 13, 0, 0, 0, 0, -1))
os.utime(os.path.join(root, "IMG_0060.HEIC"), (noon, noon))
still("IMG_0050.JPG", (48, 48), "2024:06:10 10:00:00")
video("IMG_0050.MOV", (48, 48), 1)
video("IMG_0043.MOV", (64, 36), 1, rotate=90, created="2024-06-11T08:00:00Z")
still("Secret.JPG", (16, 16), "2024:06:12 10:00:00")
with open(os.path.join(root, ".hidden"), "w") as f:
    f.write("Secret.JPG\n")
still("Holiday/IMG_0100.JPG", (40, 30), "2022:08:15 12:00:00", "+00:00")
still("Holiday/IMG_0101.JPG", (40, 30), "2022:08:16 12:00:00", "+00:00")
video("Holiday/IMG_0043.MOV", (80, 60), 1, created="2022-08-17T12:00:00Z")
with open(os.path.join(root, "Holiday", ".favorites"), "w") as f:
    f.write("IMG_0101.JPG\n")
os.makedirs(os.path.join(root, "Empty"), exist_ok=True)
still("Shared/Family/IMG_0200.JPG", (30, 30), "2021:01:02 03:04:05", "+00:00")
still(".trash/IMG_0300.JPG", (30, 30), "2020:01:01 00:00:00", "+00:00")
