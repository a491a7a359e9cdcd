#!/usr/bin/env python3
"""Writes the music screens' tab images into resources/images/, 75 x 75 pixels
(25 points at scale 3), drawn in grey (normal) and in the main colour (the
"_highlighted" ones):

music_playlist   three lines and a note
music_artist     a head and shoulders
music_songs      a quaver
music_albums     a disc

Usage: scripts/make-music-tab-images.py [resources-folder]"""
import importlib.util
import math
import os
import sys

S = 75
HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("player_images", os.path.join(HERE, "make-player-images.py"))
_player = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_player)
write_png = _player.write_png


def note(x, y, cx, cy, r):
    """A note head at (cx, cy) with its stem going up on the right."""
    head = ((x - cx) / (r * 1.25)) ** 2 + ((y - cy) / r) ** 2 <= 1
    stem = cx + r * 0.9 <= x <= cx + r * 1.25 + 2 and cy - 4.5 * r <= y <= cy
    return head or stem


def playlist(x, y):
    for i in range(3):
        if 8 <= x <= 44 and 14 + 14 * i <= y <= 19 + 14 * i:
            return True
    return note(x, y, 50, 56, 8)


def artist(x, y):
    head = math.hypot(x - 37.5, y - 24) <= 13
    shoulders = y >= 44 and y <= 68 and math.hypot((x - 37.5) / 28.0, (y - 68) / 24.0) <= 1
    return head or shoulders


def songs(x, y):
    flag = 44 <= x <= 56 and 10 <= y <= 30 and (x - 44) <= (30 - y)
    return note(x, y, 32, 56, 10) or flag


def albums(x, y):
    d = math.hypot(x - 37.5, y - 37.5)
    return (7 <= d <= 32) and not (11 <= d <= 13)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "resources")
    images = os.path.join(root, "images")
    os.makedirs(images, exist_ok=True)
    colours = {"": (142, 142, 147, 255), "_highlighted": (0x1E, 0x88, 0xE5, 255)}
    for name, shape in (("music_playlist", playlist), ("music_artist", artist), ("music_songs", songs),
                        ("music_albums", albums)):
        for suffix, colour in colours.items():
            px = lambda x, y, shape=shape, colour=colour: colour if shape(x + 0.5, y + 0.5) else (0, 0, 0, 0)
            write_png(os.path.join(images, "%s%s@3x.png" % (name, suffix)), S, S, px)


if __name__ == "__main__":
    main()
