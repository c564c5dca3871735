"""Characters: one round creature per player slot, in the slot's brick colour
(textures/character/ui_character_1..10). Each has its own headwear and face so that players can tell
each other apart by shape as well as by colour."""
from palette import GOLD, GOLD_DARK, INK, PLAYERS, WHITE, darker, hex_of, lighter, mix
from svg import Picture

SIZE = 128
CX, CY, R = 64, 70, 44


def _stroke(rgb):
    return hex_of(darker(rgb, 0.62))


def headwear(p, kind, rgb):
    """Drawn before the body, so the body covers where the headwear meets it."""
    body = hex_of(lighter(rgb, 0.1))
    inner = hex_of(lighter(rgb, 0.55))
    line = _stroke(rgb)
    if kind == 0:  # leaf sprout
        p.add('<path d="M64 30 C64 20 62 14 60 10" stroke="%s" stroke-width="5" fill="none" stroke-linecap="round"/>'
              % line)
        p.add('<path d="M61 13 C48 2 34 8 32 16 C44 22 56 20 61 13 Z" fill="#7fd35a" stroke="%s" stroke-width="4"'
              ' stroke-linejoin="round"/>' % line)
        p.add('<path d="M61 12 C70 0 86 2 90 10 C80 19 68 19 61 12 Z" fill="#9be36f" stroke="%s" stroke-width="4"'
              ' stroke-linejoin="round"/>' % line)
    elif kind == 1:  # cat ears
        for side in (-1, 1):
            x = CX + side * 28
            p.add('<path d="M%d 44 L%d 10 L%d 36 Z" fill="%s" stroke="%s" stroke-width="5" stroke-linejoin="round"/>'
                  % (x - side * 14, x + side * 6, x + side * 18, body, line))
            p.add('<path d="M%d 38 L%d 20 L%d 34 Z" fill="%s"/>' % (x - side * 6, x + side * 4, x + side * 12, inner))
    elif kind == 2:  # bunny ears
        for side in (-1, 1):
            x = CX + side * 17
            p.add('<ellipse cx="%d" cy="20" rx="10" ry="24" fill="%s" stroke="%s" stroke-width="5"'
                  ' transform="rotate(%d %d 40)"/>' % (x, body, line, side * 12, x))
            p.add('<ellipse cx="%d" cy="20" rx="4.5" ry="16" fill="%s" transform="rotate(%d %d 40)"/>'
                  % (x, inner, side * 12, x))
    elif kind == 3:  # antenna
        p.add('<path d="M64 30 Q60 16 70 8" stroke="%s" stroke-width="5" fill="none" stroke-linecap="round"/>' % line)
        p.add('<circle cx="71" cy="9" r="8" fill="%s" stroke="%s" stroke-width="4"/>' % (hex_of(GOLD), line))
        p.add('<circle cx="68" cy="6" r="2.5" fill="#fff"/>')
    elif kind == 4:  # crown
        p.add('<path d="M40 36 L38 12 L52 24 L64 6 L76 24 L90 12 L88 36 Z" fill="%s" stroke="%s" stroke-width="4.5"'
              ' stroke-linejoin="round"/>' % (hex_of(GOLD), hex_of(darker(GOLD_DARK, 0.35))))
        for x, y in ((38, 12), (64, 6), (90, 12)):
            p.add('<circle cx="%d" cy="%d" r="4" fill="#ff5a7a" stroke="%s" stroke-width="2"/>'
                  % (x, y, hex_of(darker(GOLD_DARK, 0.35))))
    elif kind == 5:  # little horns
        for side in (-1, 1):
            x = CX + side * 26
            p.add('<path d="M%d 40 Q%d 18 %d 8 Q%d 24 %d 44 Z" fill="#f6efe0" stroke="%s" stroke-width="4.5"'
                  ' stroke-linejoin="round"/>' % (x - side * 10, x - side * 6, x + side * 10, x + side * 10,
                                                 x + side * 10, line))
    elif kind == 6:  # bear ears
        for side in (-1, 1):
            x = CX + side * 32
            p.add('<circle cx="%d" cy="34" r="14" fill="%s" stroke="%s" stroke-width="5"/>' % (x, body, line))
            p.add('<circle cx="%d" cy="34" r="6.5" fill="%s"/>' % (x, inner))
    elif kind == 7:  # tuft of hair
        p.add('<path d="M46 34 Q44 10 58 18 Q60 2 72 16 Q84 6 84 32 Z" fill="%s" stroke="%s" stroke-width="4.5"'
              ' stroke-linejoin="round"/>' % (hex_of(darker(rgb, 0.25)), line))
    elif kind == 8:  # star pin
        p.add('<path d="M86 8 L91 20 L104 21 L94 29 L97 42 L86 35 L75 42 L78 29 L68 21 L81 20 Z" fill="%s"'
              ' stroke="%s" stroke-width="4" stroke-linejoin="round"/>' % (hex_of(GOLD), hex_of(darker(GOLD_DARK, 0.3))))
    elif kind == 9:  # fin
        p.add('<path d="M50 32 Q60 2 86 6 Q74 18 78 32 Z" fill="%s" stroke="%s" stroke-width="4.5"'
              ' stroke-linejoin="round"/>' % (hex_of(lighter(rgb, 0.3)), line))


def body(p, rgb):
    shadow = p.blur(3)
    fill = p.radial([(0.0, lighter(rgb, 0.5)), (0.55, lighter(rgb, 0.12)), (1.0, darker(rgb, 0.18))],
                    cx=0.5, cy=0.45, r=0.6, fx=0.38, fy=0.28)
    p.add('<ellipse cx="64" cy="117" rx="34" ry="7" fill="#000" fill-opacity="0.3" filter="%s"/>' % shadow)
    # A slightly squashed blob: wider at the bottom, like something sitting down.
    p.add('<path d="M%d %d C%d %d %d %d %d %d C%d %d %d %d %d %d C%d %d %d %d %d %d Z" fill="%s" stroke="%s"'
          ' stroke-width="5.5"/>'
          % (CX, CY - R, CX + 34, CY - R, CX + R + 4, CY - 12, CX + R + 2, CY + 16,
             CX + R, CY + 40, CX - R, CY + 40, CX - R - 2, CY + 16,
             CX - R - 4, CY - 12, CX - 34, CY - R, CX, CY - R, fill, _stroke(rgb)))
    p.add('<ellipse cx="46" cy="44" rx="12" ry="7" fill="#fff" fill-opacity="0.55" transform="rotate(-25 46 44)"/>')


def face(p, eyes, mouth):
    ink = hex_of(INK)
    for side in (-1, 1):
        x = CX + side * 17
        if eyes == 0:  # round eyes with a glint
            p.add('<ellipse cx="%d" cy="70" rx="7.5" ry="9" fill="%s"/>' % (x, ink))
            p.add('<circle cx="%d" cy="66" r="3" fill="#fff"/>' % (x - 2))
        elif eyes == 1:  # happy arcs
            p.add('<path d="M%d 72 Q%d 60 %d 72" stroke="%s" stroke-width="5" fill="none" stroke-linecap="round"/>'
                  % (x - 8, x, x + 8, ink))
        else:  # eyes with brows: determined
            p.add('<circle cx="%d" cy="72" r="7" fill="%s"/>' % (x, ink))
            p.add('<circle cx="%d" cy="69" r="2.6" fill="#fff"/>' % (x - 2))
            p.add('<path d="M%d %d L%d %d" stroke="%s" stroke-width="4.5" stroke-linecap="round"/>'
                  % (x - side * 9, 58, x + side * 7, 62, ink))
        p.add('<ellipse cx="%d" cy="84" rx="7" ry="4.5" fill="#ff7d9a" fill-opacity="0.6"/>' % (CX + side * 29))
    if mouth == 0:
        p.add('<path d="M55 84 Q64 93 73 84" stroke="%s" stroke-width="4.5" fill="none" stroke-linecap="round"/>' % ink)
    elif mouth == 1:
        p.add('<path d="M54 83 Q64 83 74 83 Q72 97 64 97 Q56 97 54 83 Z" fill="%s"/>' % ink)
        p.add('<path d="M58 91 Q64 88 70 91 Q67 95 64 95 Q61 95 58 91 Z" fill="#ff7d9a"/>')
    else:
        p.add('<path d="M54 84 Q59 90 64 85 Q69 90 74 84" stroke="%s" stroke-width="4" fill="none"'
              ' stroke-linecap="round" stroke-linejoin="round"/>' % ink)


def character(index, rgb):
    p = Picture(SIZE, SIZE)
    headwear(p, index, rgb)
    body(p, rgb)
    face(p, index % 3, (index // 3) % 3)
    return p


def build(out_root):
    made = []
    for index, (_, _, brick_rgb) in enumerate(PLAYERS):
        made.append(character(index, brick_rgb).save(out_root, "textures/character/ui_character_%d" % (index + 1)))
    return made
