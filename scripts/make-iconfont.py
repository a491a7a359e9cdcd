#!/usr/bin/python3
"""Builds the application's icon font "iconfont" (TrueType).

Usage: make-iconfont.py TABLE SOURCE_FONT OUTPUT.ttf

TABLE has one glyph per line: name, the code point it gets in the icon font,
and the code point of the drawing in SOURCE_FONT (all hex), then a comment.
Each drawing is copied from the source font (Debian's Font Awesome, under the
SIL Open Font License) to its new code point; nothing else is kept. A drawing
written "A+B" is A with B drawn small in its middle (a ring with a letter in
it, where the source font has only the filled disc).
"""
import os
import sys

import fontforge
import psMat

# The share of the outer drawing's height the inner one of "A+B" takes.
INNER_SCALE = 0.5


def open_quietly(path):
    # fontforge lists every glyph whose name disagrees with its code point on
    # opening; Font Awesome has many, by design.
    saved = os.dup(2)
    with open(os.devnull, "w") as null:
        os.dup2(null.fileno(), 2)
        try:
            return fontforge.open(path)
        finally:
            os.dup2(saved, 2)
            os.close(saved)


def read_table(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            fields = line.split()
            if len(fields) < 3:
                raise SystemExit(f"{path}:{number}: expected name, code point and source code point")
            rows.append((fields[0], int(fields[1], 16), [int(part, 16) for part in fields[2].split("+")]))
    return rows


def add_inside(source, font, glyph, drawing):
    """Draws the source's `drawing` into `glyph`, scaled and centred in it."""
    scratch = font.createChar(-1, "scratch")
    source.selection.select(("unicode",), drawing)
    source.copy()
    font.selection.select(scratch.glyphname)
    font.paste()
    x0, y0, x1, y1 = glyph.boundingBox()
    a0, b0, a1, b1 = scratch.boundingBox()
    k = INNER_SCALE * (y1 - y0) / max(1, b1 - b0)
    scratch.transform(psMat.compose(
        psMat.translate(-(a0 + a1) / 2, -(b0 + b1) / 2),
        psMat.compose(psMat.scale(k), psMat.translate((x0 + x1) / 2, (y0 + y1) / 2))))
    font.selection.select(scratch.glyphname)
    font.copy()
    font.selection.select(glyph.glyphname)
    font.pasteInto()
    font.removeGlyph(scratch)


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    table, source_path, output = sys.argv[1:]
    rows = read_table(table)
    seen = set()
    for name, code, _ in rows:
        if code in seen:
            raise SystemExit(f"{table}: code point {code:04X} ({name}) used twice")
        seen.add(code)

    source = open_quietly(source_path)
    font = fontforge.font()
    font.encoding = "UnicodeFull"
    font.em = source.em
    font.ascent = source.ascent
    font.descent = source.descent
    font.fontname = "iconfont"
    font.familyname = "iconfont"
    font.fullname = "iconfont"
    font.weight = "Regular"
    font.copyright = source.copyright
    font.appendSFNTName("English (US)", "License",
                        "SIL Open Font License 1.1; drawings from Font Awesome 4.7 by Dave Gandy")

    for name, code, drawings in rows:
        for drawing in drawings:
            try:
                source[drawing].glyphname
            except TypeError:
                raise SystemExit(f"{name}: the source font has no glyph at U+{drawing:04X}")
        # Glyph names keep to the characters every font table accepts.
        glyph = font.createChar(code, f"uni{code:04X}")
        outer = drawings[0]
        source.selection.select(("unicode",), outer)
        source.copy()
        font.selection.select(glyph.glyphname)
        font.paste()
        glyph.width = source[source[outer].glyphname].width
        for inner in drawings[1:]:
            add_inside(source, font, glyph, inner)

    space = font.createChar(0x20, "space")
    space.width = font.em // 4
    font.generate(output, flags=("opentype",))


if __name__ == "__main__":
    main()
