#!/usr/bin/python3
"""Writes resources/images/play_on_tv.jpg: the picture the browser draws
"Playing on TV" on for the poster a page shows while its video plays on the
TV. A dark blue tile with a television outline and cast waves, the middle
left quiet for the text. Needs python3-pil."""
import os
import sys

from PIL import Image, ImageDraw

W, H = 640, 360


def main(out):
    img = Image.new("RGB", (W, H))
    px = img.load()
    for y in range(H):
        t = y / (H - 1)
        for x in range(W):
            s = x / (W - 1)
            px[x, y] = (int(12 + 18 * s), int(28 + 30 * t), int(70 + 60 * (1 - t)))
    d = ImageDraw.Draw(img)
    # the television: a rounded screen outline and its stand, low in the picture
    d.rounded_rectangle((W // 2 - 70, 250, W // 2 + 70, 330), radius=8, outline=(190, 205, 235), width=4)
    d.line((W // 2 - 25, 342, W // 2 + 25, 342), fill=(190, 205, 235), width=4)
    d.line((W // 2, 330, W // 2, 342), fill=(190, 205, 235), width=4)
    # cast waves in the screen's lower-left corner
    for r in (14, 26, 38):
        d.arc((W // 2 - 62 - r, 322 - r, W // 2 - 62 + r, 322 + r), 270, 360, fill=(120, 170, 240), width=3)
    os.makedirs(os.path.dirname(out), exist_ok=True)
    img.save(out, "JPEG", quality=90)


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources", "images", "play_on_tv.jpg"))
