"""Colours shared by every picture family.

The player colours mirror the game's player table (src/game/rules/config.cpp): a ball picture is drawn
in its slot's ball colour, a character in its slot's brick colour. Keep the two in step.
"""

# (name, ball colour, brick colour) per player slot; pictures are numbered from 1.
PLAYERS = [
    ("Green", (229, 75, 75), (78, 160, 81)),
    ("Purple", (22, 124, 128), (90, 52, 153)),
    ("SkyBlue", (255, 135, 14), (53, 103, 183)),
    ("Yellow", (119, 210, 44), (205, 110, 43)),
    ("DarkGrey", (57, 164, 68), (66, 58, 92)),
    ("Pink", (44, 63, 175), (139, 59, 104)),
    ("Orange", (224, 19, 88), (136, 51, 51)),
    ("LightGrey", (224, 19, 88), (94, 112, 135)),
    ("Brown", (23, 138, 238), (143, 89, 55)),
    ("CobaltBlue", (146, 31, 170), (36, 81, 100)),
]

INK = (34, 30, 48)          # outlines and faces
WHITE = (255, 255, 255)
STONE = (150, 154, 168)     # creep bricks and walls
STONE_DARK = (92, 96, 112)
GOLD = (255, 204, 64)
GOLD_DARK = (214, 138, 24)
SPEED = (255, 170, 40)      # the three item families
SPLIT = (40, 196, 200)
EXTRA = (236, 84, 170)
FIRE = (255, 120, 40)


def hex_of(rgb):
    return "#%02x%02x%02x" % tuple(max(0, min(255, int(round(c)))) for c in rgb)


def mix(a, b, t):
    """The colour t of the way from a to b."""
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def lighter(rgb, t=0.35):
    return mix(rgb, WHITE, t)


def darker(rgb, t=0.35):
    return mix(rgb, (0, 0, 0), t)
