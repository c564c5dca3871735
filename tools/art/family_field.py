"""The field and what sits on it: the plain brick (white, so the game tints it with its owner's
colour), the creep brick, the wall, the base ring, the energy pip and the aim line."""
from palette import GOLD, GOLD_DARK, STONE, STONE_DARK, darker, hex_of, lighter
from svg import Picture


def default_brick():
    # The middle is pure white: a tinted brick shows its owner's colour exactly there. The bevel and
    # the rounded corners (transparent, the backdrop shows through) make the field read as tiles.
    p = Picture(64, 64)
    bevel = p.linear([(0.0, (255, 255, 255)), (0.62, (255, 255, 255)), (1.0, (208, 208, 208))])
    p.add('<rect x="2" y="2" width="60" height="60" rx="11" fill="%s" stroke="#b4b4b4" stroke-width="2"/>' % bevel)
    p.add('<path d="M10 7 H54" stroke="#fff" stroke-width="3" stroke-linecap="round"/>')
    return p


def creep_brick():
    # A riveted stone block, drawn in its own colours (the game draws it untinted); its plain middle
    # leaves room for the hit-point number.
    p = Picture(64, 64)
    face = p.linear([(0.0, lighter(STONE, 0.3)), (1.0, darker(STONE, 0.12))])
    p.add('<rect x="1.5" y="1.5" width="61" height="61" rx="9" fill="%s" stroke="%s" stroke-width="3"/>'
          % (hex_of(darker(STONE_DARK, 0.2)), hex_of(darker(STONE_DARK, 0.45))))
    p.add('<rect x="6" y="5" width="52" height="50" rx="6" fill="%s"/>' % face)
    p.add('<path d="M9 9 H55" stroke="#fff" stroke-opacity="0.6" stroke-width="2.5" stroke-linecap="round"/>')
    p.add('<path d="M12 44 L19 38 L17 31 M50 14 L45 20 L48 25" stroke="%s" stroke-width="2" fill="none"'
          ' stroke-linecap="round" stroke-linejoin="round"/>' % hex_of(STONE_DARK))
    for x, y in ((11, 11), (53, 11), (11, 49), (53, 49)):
        p.add('<circle cx="%d" cy="%d" r="3" fill="%s" stroke="%s" stroke-width="1.2"/>'
              % (x, y, hex_of(lighter(STONE_DARK, 0.2)), hex_of(darker(STONE_DARK, 0.4))))
    return p


def wall():
    p = Picture(64, 64)
    base = (64, 70, 96)
    face = p.linear([(0.0, lighter(base, 0.18)), (1.0, darker(base, 0.2))])
    p.add('<rect x="0" y="0" width="64" height="64" fill="%s"/>' % hex_of(darker(base, 0.45)))
    p.add('<rect x="3" y="3" width="58" height="58" rx="7" fill="%s"/>' % face)
    p.add('<path d="M8 8 H56" stroke="#fff" stroke-opacity="0.25" stroke-width="3" stroke-linecap="round"/>')
    p.add('<path d="M3 32 H61 M32 3 V32 M18 32 V61 M46 32 V61" stroke="%s" stroke-width="2.5"/>'
          % hex_of(darker(base, 0.45)))
    return p


def base_ring():
    # Marks a player's base without hiding the colour of its bricks.
    p = Picture(128, 128)
    glow = p.blur(3)
    p.add('<circle cx="64" cy="64" r="54" fill="none" stroke="#fff" stroke-opacity="0.6" stroke-width="10"'
          ' filter="%s"/>' % glow)
    p.add('<circle cx="64" cy="64" r="54" fill="#000" fill-opacity="0.12" stroke="#fff" stroke-width="6"/>')
    p.add('<circle cx="64" cy="64" r="54" fill="none" stroke="#000" stroke-opacity="0.25" stroke-width="2"'
          ' stroke-dasharray="14 10"/>')
    return p


def energy_pip():
    p = Picture(32, 32)
    glow = p.blur(1.5)
    fill = p.radial([(0.0, (255, 252, 220)), (0.5, GOLD), (1.0, GOLD_DARK)], fx=0.38, fy=0.32)
    p.add('<circle cx="16" cy="16" r="13" fill="%s" fill-opacity="0.55" filter="%s"/>' % (hex_of(GOLD), glow))
    p.add('<circle cx="16" cy="16" r="10" fill="%s" stroke="%s" stroke-width="2.5"/>'
          % (fill, hex_of(darker(GOLD_DARK, 0.4))))
    p.add('<circle cx="12.5" cy="12" r="2.5" fill="#fff" fill-opacity="0.9"/>')
    return p


def aim_line():
    # Drawn from the base outward (the left edge sits on the base): dots growing fainter, then a head.
    p = Picture(256, 32)
    for i in range(9):
        x = 22 + i * 22
        opacity = 0.95 - i * 0.06
        p.add('<circle cx="%d" cy="16" r="5.5" fill="#fff" fill-opacity="%.2f" stroke="#000" stroke-opacity="0.3"'
              ' stroke-width="1.5"/>' % (x, opacity))
    p.add('<path d="M226 5 L252 16 L226 27 Z" fill="#fff" fill-opacity="0.9" stroke="#000" stroke-opacity="0.3"'
          ' stroke-width="1.5" stroke-linejoin="round"/>')
    return p


def build(out_root):
    return [
        default_brick().save(out_root, "textures/items/default_brick"),
        creep_brick().save(out_root, "textures/items/ui_battle_wall"),
        wall().save(out_root, "textures/wall"),
        base_ring().save(out_root, "textures/base"),
        energy_pip().save(out_root, "textures/energy"),
        aim_line().save(out_root, "textures/aim_line"),
    ]
