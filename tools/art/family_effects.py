"""Effects: the explosion of an exploding ball and the pulse of a flying ball (white, so the game's
red tint colours it)."""
from palette import FIRE, GOLD, hex_of
from svg import Picture
import math


def explosion():
    p = Picture(256, 256)
    soft = p.blur(6)
    core = p.radial([(0.0, (255, 255, 230)), (0.35, GOLD), (0.75, FIRE, 0.85), (1.0, FIRE, 0.0)])
    points = []
    for i in range(24):
        angle = math.pi * 2 * i / 24
        radius = 120 if i % 2 == 0 else 78
        points.append("%.1f,%.1f" % (128 + radius * math.cos(angle), 128 + radius * math.sin(angle)))
    p.add('<polygon points="%s" fill="%s" fill-opacity="0.55" filter="%s"/>' % (" ".join(points), hex_of(FIRE), soft))
    p.add('<circle cx="128" cy="128" r="100" fill="%s"/>' % core)
    p.add('<circle cx="128" cy="128" r="112" fill="none" stroke="#fff" stroke-opacity="0.7" stroke-width="6"/>')
    return p


def pulse():
    p = Picture(256, 256)
    glow = p.blur(5)
    inside = p.radial([(0.0, (255, 255, 255), 0.0), (0.7, (255, 255, 255), 0.12), (1.0, (255, 255, 255), 0.35)])
    p.add('<circle cx="128" cy="128" r="116" fill="%s"/>' % inside)
    p.add('<circle cx="128" cy="128" r="116" fill="none" stroke="#fff" stroke-width="12" filter="%s"/>' % glow)
    p.add('<circle cx="128" cy="128" r="116" fill="none" stroke="#fff" stroke-width="6"/>')
    return p


def build(out_root):
    return [
        explosion().save(out_root, "textures/effects/explosion"),
        pulse().save(out_root, "textures/effects/pulse"),
    ]
