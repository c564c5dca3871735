#!/usr/bin/env python3
"""The on-screen sticks of the battle screen (textures/ui/stick_* and fire_*).

Each picture is written as SVG and rendered to PNG with rsvg-convert, so the committed PNGs can be
made again from this file alone:

    python3 tools/art/sticks.py            # writes assets/textures/ui/*.png
    python3 tools/art/sticks.py --svg DIR  # also keeps the SVG sources in DIR

The sticks lie over the battlefield, so they are light, translucent rings with a dark outline that
reads on grass and on every player's colour; the fire stick is set apart by the game's fire orange.
The direction indicator is drawn pointing right (+x), so the stick turns it by the value's angle as is.
"""
import argparse
import math
import os
import shutil
import subprocess
import sys
import tempfile

# The game's palette (shared with the other picture families).
INK = (34, 30, 48)
WHITE = (255, 255, 255)
FIRE = (255, 120, 40)
GRASS = (148, 199, 127)

BASE_PX = 320   # the stick's ring, drawn at its design size (320 x 320 design units)
THUMB_PX = 160  # the knob


def hex_of(rgb):
    return "#%02x%02x%02x" % tuple(max(0, min(255, int(round(c)))) for c in rgb)


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def svg(size, body, defs=""):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">'
            '<defs>%s</defs>%s</svg>\n' % (size, size, size, size, defs, body))


def base(accent):
    """A ring with a soft inside, four small chevrons pointing outward and a dark rim."""
    c = BASE_PX / 2
    ring = BASE_PX / 2 - 10
    defs = ('<radialGradient id="inside" cx="0.5" cy="0.5" r="0.5">'
            '<stop offset="0" stop-color="%s" stop-opacity="0.10"/>'
            '<stop offset="0.8" stop-color="%s" stop-opacity="0.22"/>'
            '<stop offset="1" stop-color="%s" stop-opacity="0.35"/></radialGradient>'
            % (hex_of(WHITE), hex_of(mix(WHITE, accent, 0.3)), hex_of(accent)))
    body = ['<circle cx="%g" cy="%g" r="%g" fill="url(#inside)"/>' % (c, c, ring),
            '<circle cx="%g" cy="%g" r="%g" fill="none" stroke="%s" stroke-opacity="0.55" stroke-width="9"/>'
            % (c, c, ring, hex_of(INK)),
            '<circle cx="%g" cy="%g" r="%g" fill="none" stroke="%s" stroke-opacity="0.9" stroke-width="4"/>'
            % (c, c, ring - 1, hex_of(mix(WHITE, accent, 0.35)))]
    for angle in (0, 90, 180, 270):
        body.append('<path d="M%g %g l-14 14 M%g %g l-14 -14" transform="rotate(%d %g %g)" stroke="%s"'
                    ' stroke-opacity="0.75" stroke-width="6" stroke-linecap="round" fill="none"/>'
                    % (c + ring - 22, c, c + ring - 22, c, angle, c, c, hex_of(WHITE)))
    return svg(BASE_PX, "".join(body), defs)


def thumb(fill):
    """A domed knob: light top, darker rim, an outline that holds against the field."""
    c = THUMB_PX / 2
    r = THUMB_PX / 2 - 8
    defs = ('<radialGradient id="dome" cx="0.5" cy="0.5" r="0.6" fx="0.38" fy="0.32">'
            '<stop offset="0" stop-color="%s"/><stop offset="0.55" stop-color="%s"/>'
            '<stop offset="1" stop-color="%s"/></radialGradient>'
            % (hex_of(mix(fill, WHITE, 0.6)), hex_of(fill), hex_of(mix(fill, INK, 0.45))))
    body = ('<circle cx="%g" cy="%g" r="%g" fill="%s" fill-opacity="0.3"/>'
            '<circle cx="%g" cy="%g" r="%g" fill="url(#dome)" stroke="%s" stroke-width="6"/>'
            '<ellipse cx="%g" cy="%g" rx="%g" ry="%g" fill="%s" fill-opacity="0.55"/>'
            % (c, c + 4, r, hex_of(INK), c, c, r, hex_of(mix(fill, INK, 0.65)),
               c - r * 0.28, c - r * 0.38, r * 0.34, r * 0.2, hex_of(WHITE)))
    return svg(THUMB_PX, body, defs)


def arrow():
    """The fire stick's direction indicator: a bright arc on the ring, centred on +x. The knob
    covers the middle of the arc at full deflection, so the arc is wide enough to show both ends."""
    c = BASE_PX / 2
    r = BASE_PX / 2 - 14
    half = math.radians(50)
    x0, y0 = c + r * math.cos(half), c - r * math.sin(half)
    x1, y1 = c + r * math.cos(half), c + r * math.sin(half)
    arc = "M%.1f %.1f A%g %g 0 0 1 %.1f %.1f" % (x0, y0, r, r, x1, y1)
    body = ('<path d="%s" fill="none" stroke="%s" stroke-opacity="0.7" stroke-width="22" stroke-linecap="round"/>'
            '<path d="%s" fill="none" stroke="%s" stroke-width="13" stroke-linecap="round"/>'
            % (arc, hex_of(INK), arc, hex_of(FIRE)))
    return svg(BASE_PX, body)


PICTURES = {
    "stick_base": lambda: base(GRASS),
    "stick_thumb": lambda: thumb(WHITE),
    "fire_base": lambda: base(FIRE),
    "fire_thumb": lambda: thumb(FIRE),
    "fire_arrow": arrow,
}


def render(svg_text, png_path):
    with tempfile.NamedTemporaryFile("w", suffix=".svg", delete=False) as source:
        source.write(svg_text)
    try:
        subprocess.run(["rsvg-convert", "-o", png_path, source.name], check=True)
    finally:
        os.unlink(source.name)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(here, "..", "..", "assets", "textures", "ui"))
    parser.add_argument("--svg", help="also keep the SVG sources in this directory")
    args = parser.parse_args()
    if shutil.which("rsvg-convert") is None:
        sys.exit("sticks.py: rsvg-convert is missing (Debian package librsvg2-bin)")
    os.makedirs(args.out, exist_ok=True)
    if args.svg:
        os.makedirs(args.svg, exist_ok=True)
    for name, make in PICTURES.items():
        text = make()
        render(text, os.path.join(args.out, name + ".png"))
        if args.svg:
            with open(os.path.join(args.svg, name + ".svg"), "w") as kept:
                kept.write(text)
        print("textures/ui/%s" % name)


if __name__ == "__main__":
    main()
