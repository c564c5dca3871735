"""Special items lying on the field: a round badge per item type, with a white symbol that reads at
20 px (textures/items/ui_battle_speedup, ui_battle_division, ui_battle_additional)."""
from palette import EXTRA, SPEED, SPLIT, WHITE, darker, hex_of, lighter
from svg import Picture

SIZE = 64


def badge(rgb):
    p = Picture(SIZE, SIZE)
    shadow = p.blur(2)
    fill = p.radial([(0.0, lighter(rgb, 0.45)), (0.6, rgb), (1.0, darker(rgb, 0.25))], cx=0.5, cy=0.45, r=0.6,
                    fx=0.35, fy=0.3)
    p.add('<circle cx="32" cy="35" r="27" fill="#000" fill-opacity="0.35" filter="%s"/>' % shadow)
    p.add('<circle cx="32" cy="32" r="27" fill="%s"/>' % hex_of(darker(rgb, 0.55)))
    p.add('<circle cx="32" cy="32" r="24.5" fill="%s" stroke="#fff" stroke-width="3"/>' % fill)
    p.add('<path d="M14 24 A20 20 0 0 1 40 11" stroke="#fff" stroke-opacity="0.55" stroke-width="3.5" fill="none"'
          ' stroke-linecap="round"/>')
    return p


def symbol(p, d, rgb):
    """The symbol in white with a dark edge, so it stays readable over the badge's highlight."""
    edge = hex_of(darker(rgb, 0.6))
    p.add('<path d="%s" fill="%s" stroke="%s" stroke-width="6" stroke-linejoin="round" stroke-linecap="round"/>'
          % (d, hex_of(WHITE), edge))
    p.add('<path d="%s" fill="%s" stroke="%s" stroke-width="2.5" stroke-linejoin="round" stroke-linecap="round"/>'
          % (d, hex_of(WHITE), hex_of(WHITE)))


def speedup():
    p = badge(SPEED)
    symbol(p, "M36 12 L20 35 L31 35 L27 52 L44 28 L33 28 Z", SPEED)  # lightning bolt
    return p


def division():
    p = badge(SPLIT)
    edge = hex_of(darker(SPLIT, 0.6))
    # One ball below splitting into two above.
    for width, colour in ((9, edge), (4.5, "#fff")):
        p.add('<path d="M32 42 L32 34 M32 34 L21 23 M32 34 L43 23" stroke="%s" stroke-width="%g" fill="none"'
              ' stroke-linecap="round" stroke-linejoin="round"/>' % (colour, width))
    for cx, cy, r in ((32, 46, 6.5), (19, 20, 6), (45, 20, 6)):
        p.add('<circle cx="%g" cy="%g" r="%g" fill="#fff" stroke="%s" stroke-width="3"/>' % (cx, cy, r, edge))
    return p


def additional():
    p = badge(EXTRA)
    symbol(p, "M28 16 H36 V28 H48 V36 H36 V48 H28 V36 H16 V28 H28 Z", EXTRA)  # plus
    return p


def build(out_root):
    return [
        speedup().save(out_root, "textures/items/ui_battle_speedup"),
        division().save(out_root, "textures/items/ui_battle_division"),
        additional().save(out_root, "textures/items/ui_battle_additional"),
    ]
