"""Balls: one glossy sphere per player slot, in the slot's ball colour (textures/ball/ball_1..10)."""
from palette import PLAYERS, WHITE, darker, hex_of, lighter
from svg import Picture

SIZE = 64


def ball(rgb):
    p = Picture(SIZE, SIZE)
    shadow = p.blur(2.2)
    body = p.radial([(0.0, lighter(rgb, 0.55)), (0.45, rgb), (1.0, darker(rgb, 0.35))], cx=0.5, cy=0.5, r=0.62,
                    fx=0.36, fy=0.3)
    gloss = p.blur(1.4)
    p.add('<ellipse cx="32" cy="55" rx="19" ry="5" fill="#000" fill-opacity="0.28" filter="%s"/>' % shadow)
    p.add('<circle cx="32" cy="30" r="26" fill="%s" stroke="%s" stroke-width="3.5"/>' % (body, hex_of(darker(rgb, 0.6))))
    # Rim light low on the right, then the gloss high on the left: reads as a sphere at 12 px.
    p.add('<path d="M46 40 A17 17 0 0 1 33 50" fill="none" stroke="%s" stroke-opacity="0.45" stroke-width="3"'
          ' stroke-linecap="round"/>' % hex_of(lighter(rgb, 0.6)))
    p.add('<ellipse cx="24" cy="20" rx="9" ry="6" fill="%s" fill-opacity="0.8" transform="rotate(-30 24 20)"'
          ' filter="%s"/>' % (hex_of(WHITE), gloss))
    p.add('<circle cx="21" cy="18" r="2.6" fill="#fff"/>')
    return p


def build(out_root):
    made = []
    for number, (_, ball_rgb, _) in enumerate(PLAYERS, start=1):
        made.append(ball(ball_rgb).save(out_root, "textures/ball/ball_%d" % number))
    return made
