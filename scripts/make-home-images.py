#!/usr/bin/python3
"""Writes the home screen's pictures into resources/images/:
AppLogoWhite@3x.png, the logo of the navigation bar's title (110 x 30
points: a television with cast waves and the name, on transparency, in the
application's blue with a white edge, readable on light and dark bars), and
Lumivo_ad.png, the picture that goes with a recommendation of the
application (1200 x 630). Needs python3-pil and the DejaVu fonts."""
import os
import sys

from PIL import Image, ImageDraw, ImageFont

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"


def tv(d, x, y, w, h, colour, width):
    d.rounded_rectangle((x, y, x + w, y + h), radius=max(2, w // 10), outline=colour, width=width)
    d.line((x + w * 0.3, y + h + width * 2, x + w * 0.7, y + h + width * 2), fill=colour, width=width)
    for r in (w * 0.14, w * 0.26):
        d.arc((x + w * 0.12 - r, y + h * 0.82 - r, x + w * 0.12 + r, y + h * 0.82 + r), 270, 360, fill=colour,
              width=width)


def logo(out):
    img = Image.new("RGBA", (330, 90), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    blue, white = (30, 136, 229, 255), (255, 255, 255, 255)
    tv(d, 6, 14, 78, 54, blue, 6)
    d.text((100, 45), "Lumivo", font=ImageFont.truetype(FONT, 54), fill=blue, anchor="lm", stroke_width=2,
           stroke_fill=white)
    img.save(out)


def ad(out):
    W, H = 1200, 630
    img = Image.new("RGB", (W, H))
    px = img.load()
    for y in range(H):
        for x in range(W):
            s, t = x / (W - 1), y / (H - 1)
            px[x, y] = (int(255 - 40 * t), int(97 + 40 * s), int(60 * (1 - s) + 40 * t))
    d = ImageDraw.Draw(img)
    tv(d, 120, 170, 360, 250, (255, 255, 255), 14)
    d.text((560, 250), "Lumivo", font=ImageFont.truetype(FONT, 120), fill=(255, 255, 255), anchor="lm")
    d.text((565, 370), "Photos, videos and music on your TV", font=ImageFont.truetype(FONT, 34),
           fill=(255, 245, 235), anchor="lm")
    img.save(out)


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources", "images")
    os.makedirs(folder, exist_ok=True)
    logo(os.path.join(folder, "AppLogoWhite@3x.png"))
    ad(os.path.join(folder, "Lumivo_ad.png"))
