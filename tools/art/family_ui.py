#!/usr/bin/env python3
"""The pictures of the screens: backgrounds, nine-slice buttons and panels, icons.

    python3 tools/art/family_ui.py [--out assets]

Writes <out>/textures/ui/*.png through SVG and rsvg-convert (Debian's librsvg2-bin). The slice
borders the package uses (assets/ui/Skiprock.json, "slice") are the SLICE constants below: keep the
two in step when a corner radius changes."""
import argparse
import os
import random
import shutil
import subprocess
import sys

# Nine-slice borders, in source pixels, of the pictures that stretch.
SLICE_BUTTON = 44
SLICE_PANEL = 44
SLICE_INPUT = 30

NAVY = "#16215a"
NAVY_DEEP = "#0b1033"
CREAM = "#fff8ec"
CREAM_EDGE = "#e8cfa4"
INK = "#2a2340"


def _svg(width, height, defs, body):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">'
            '<defs>%s</defs>%s</svg>\n' % (width, height, width, height, "".join(defs), "".join(body)))


def _save(out_root, name, width, height, defs, body):
    png = os.path.join(out_root, "textures", "ui", name + ".png")
    os.makedirs(os.path.dirname(png), exist_ok=True)
    svg = png[:-4] + ".svg"
    with open(svg, "w", encoding="utf-8") as f:
        f.write(_svg(width, height, defs, body))
    try:
        subprocess.run(["rsvg-convert", "-w", str(width), "-h", str(height), "-o", png, svg], check=True)
    finally:
        os.remove(svg)
    return png


def _linear(gid, stops, vertical=True):
    x2, y2 = (0, 1) if vertical else (1, 0)
    inner = "".join('<stop offset="%g" stop-color="%s" stop-opacity="%g"/>' % s for s in stops)
    return '<linearGradient id="%s" x1="0" y1="0" x2="%d" y2="%d">%s</linearGradient>' % (gid, x2, y2, inner)


def button(out_root, name, top, bottom, edge):
    """A raised, rounded button: a darker lip below a glossy face. 128 x 128, slice SLICE_BUTTON."""
    defs = [_linear("face", [(0, top, 1), (1, bottom, 1)]),
            _linear("gloss", [(0, "#ffffff", 0.45), (1, "#ffffff", 0.0)])]
    body = [
        '<rect x="4" y="10" width="120" height="114" rx="38" fill="%s"/>' % edge,
        '<rect x="4" y="4" width="120" height="110" rx="38" fill="url(#face)"/>',
        '<rect x="14" y="10" width="100" height="44" rx="22" fill="url(#gloss)"/>',
        '<rect x="5.5" y="5.5" width="117" height="107" rx="36.5" fill="none" stroke="#ffffff" '
        'stroke-opacity="0.35" stroke-width="3"/>',
    ]
    return _save(out_root, name, 128, 128, defs, body)


def panel(out_root):
    """The cream card of the dialogs, with a warm edge and a soft shadow. 128 x 128."""
    defs = ['<filter id="s" x="-20%" y="-20%" width="140%" height="140%"><feGaussianBlur stdDeviation="3"/></filter>']
    body = [
        '<rect x="6" y="10" width="116" height="114" rx="34" fill="#000000" fill-opacity="0.28" filter="url(#s)"/>',
        '<rect x="4" y="4" width="120" height="116" rx="34" fill="%s"/>' % CREAM_EDGE,
        '<rect x="10" y="10" width="108" height="104" rx="28" fill="%s"/>' % CREAM,
    ]
    return _save(out_root, "panel", 128, 128, defs, body)


def panel_dark(out_root):
    """The see-through navy plate of the HUD. 128 x 128."""
    body = [
        '<rect x="2" y="2" width="124" height="124" rx="34" fill="%s" fill-opacity="0.72"/>' % NAVY_DEEP,
        '<rect x="3.5" y="3.5" width="121" height="121" rx="32.5" fill="none" stroke="#9fb4ff" '
        'stroke-opacity="0.45" stroke-width="3"/>',
    ]
    return _save(out_root, "panel_dark", 128, 128, [], body)


def input_field(out_root):
    """The white well of a text input. 96 x 96, slice SLICE_INPUT."""
    body = [
        '<rect x="2" y="2" width="92" height="92" rx="22" fill="#ffffff"/>',
        '<rect x="3.5" y="3.5" width="89" height="89" rx="20.5" fill="none" stroke="#8e9cc4" stroke-width="3"/>',
        '<rect x="8" y="6" width="80" height="8" rx="4" fill="#000000" fill-opacity="0.06"/>',
    ]
    return _save(out_root, "input_bg", 96, 96, [], body)


def minimap_frame(out_root):
    """A frame laid over the mini-map picture: open inside. 128 x 128."""
    body = [
        '<rect x="4" y="4" width="120" height="120" rx="22" fill="none" stroke="%s" stroke-width="8"/>' % NAVY_DEEP,
        '<rect x="8" y="8" width="112" height="112" rx="18" fill="none" stroke="#ffffff" stroke-opacity="0.85" '
        'stroke-width="3"/>',
    ]
    return _save(out_root, "minimap_frame", 128, 128, [], body)


def round_icon(out_root, name, fill, glyph):
    """A round button with a white glyph. 128 x 128."""
    body = [
        '<circle cx="64" cy="68" r="58" fill="#000000" fill-opacity="0.35"/>',
        '<circle cx="64" cy="62" r="58" fill="%s"/>' % fill,
        '<circle cx="64" cy="62" r="54" fill="none" stroke="#ffffff" stroke-opacity="0.5" stroke-width="4"/>',
        glyph,
    ]
    return _save(out_root, name, 128, 128, [], body)


def clock_icon(out_root):
    body = [
        '<circle cx="32" cy="34" r="24" fill="#ffffff"/>',
        '<circle cx="32" cy="34" r="19" fill="%s"/>' % NAVY,
        '<path d="M32 22 V34 L40 40" stroke="#ffffff" stroke-width="5" stroke-linecap="round" fill="none"/>',
        '<rect x="26" y="4" width="12" height="7" rx="3" fill="#ffffff"/>',
    ]
    return _save(out_root, "icon_timer", 64, 64, [], body)


def auto_icon(out_root):
    """A crosshair: aim on its own."""
    body = [
        '<circle cx="32" cy="32" r="20" fill="none" stroke="#ffffff" stroke-width="5"/>',
        '<circle cx="32" cy="32" r="5" fill="#ffffff"/>',
        '<path d="M32 4 V16 M32 48 V60 M4 32 H16 M48 32 H60" stroke="#ffffff" stroke-width="5" stroke-linecap="round"/>',
    ]
    return _save(out_root, "icon_auto", 64, 64, [], body)


def trophy(out_root):
    """The cup above the rank of the end dialog. 256 x 256."""
    defs = [_linear("gold", [(0, "#ffe27a", 1), (1, "#e09a1e", 1)])]
    body = [
        '<path d="M70 40 H186 V96 C186 150 150 176 128 176 C106 176 70 150 70 96 Z" fill="url(#gold)"/>',
        '<path d="M70 58 H36 C36 108 60 124 84 128" fill="none" stroke="#e8a928" stroke-width="14"/>',
        '<path d="M186 58 H220 C220 108 196 124 172 128" fill="none" stroke="#e8a928" stroke-width="14"/>',
        '<rect x="112" y="170" width="32" height="34" fill="#d48a1a"/>',
        '<rect x="76" y="200" width="104" height="30" rx="10" fill="#8a4d12"/>',
        '<path d="M98 56 C94 90 102 128 124 150" fill="none" stroke="#ffffff" stroke-opacity="0.55" '
        'stroke-width="10" stroke-linecap="round"/>',
    ]
    return _save(out_root, "trophy", 256, 256, defs, body)


def badge(out_root):
    """The plain badge of the end dialog below the first three places. 256 x 256."""
    defs = [_linear("steel", [(0, "#d8deea", 1), (1, "#8e98b2", 1)])]
    body = [
        '<path d="M92 150 L70 236 L104 220 L122 246 L128 160 Z" fill="#3567b7"/>',
        '<path d="M164 150 L186 236 L152 220 L134 246 L128 160 Z" fill="#2a4f92"/>',
        '<circle cx="128" cy="110" r="82" fill="url(#steel)" stroke="#6f7890" stroke-width="8"/>',
        '<circle cx="128" cy="110" r="60" fill="none" stroke="#ffffff" stroke-opacity="0.6" stroke-width="6"/>',
        '<path d="M128 72 L139 98 L167 100 L146 118 L153 146 L128 131 L103 146 L110 118 L89 100 L117 98 Z" '
        'fill="#ffffff" fill-opacity="0.85"/>',
    ]
    return _save(out_root, "badge", 256, 256, defs, body)


def base_ring(out_root):
    """The ring that pulses round the player's own base at the start of a match; white, tinted
    when drawn. 256 x 256."""
    body = [
        '<circle cx="128" cy="128" r="108" fill="none" stroke="#ffffff" stroke-opacity="0.25" stroke-width="34"/>',
        '<circle cx="128" cy="128" r="108" fill="none" stroke="#ffffff" stroke-width="12"/>',
    ]
    return _save(out_root, "base_ring", 256, 256, [], body)


def main_background(out_root):
    """Night-blue sky over a field of tilted bricks in the players' colours. 1920 x 1080."""
    defs = [
        _linear("sky", [(0, "#2b3f9a", 1), (0.55, "#17225e", 1), (1, NAVY_DEEP, 1)]),
        '<radialGradient id="glow" cx="0.5" cy="0.32" r="0.45">'
        '<stop offset="0" stop-color="#7fa2ff" stop-opacity="0.45"/>'
        '<stop offset="1" stop-color="#7fa2ff" stop-opacity="0"/></radialGradient>',
    ]
    body = ['<rect width="1920" height="1080" fill="url(#sky)"/>', '<rect width="1920" height="1080" fill="url(#glow)"/>']
    colours = ["#4ea051", "#5a3499", "#3567b7", "#cd6e2b", "#8b3b68", "#885533", "#245164", "#e54b4b"]
    rng = random.Random(7)
    for row in range(9):
        y = 640 + row * 52
        for col in range(-1, 40):
            x = col * 52 + (row % 2) * 26
            if rng.random() < 0.45:
                continue
            colour = rng.choice(colours)
            opacity = 0.10 + 0.05 * row
            body.append('<rect x="%d" y="%d" width="46" height="46" rx="8" fill="%s" fill-opacity="%.2f"/>'
                        % (x, y, colour, min(opacity, 0.55)))
    for _ in range(60):
        body.append('<circle cx="%d" cy="%d" r="%.1f" fill="#ffffff" fill-opacity="%.2f"/>'
                    % (rng.randrange(1920), rng.randrange(560), rng.uniform(1.0, 2.6), rng.uniform(0.2, 0.7)))
    return _save(out_root, "bg_main", 1920, 1080, defs, body)


def build(out_root):
    made = [
        main_background(out_root),
        button(out_root, "btn_orange", "#ffb84a", "#f27a1a", "#b9520c"),
        button(out_root, "btn_teal", "#4fe0d0", "#1aa3b8", "#0d6f80"),
        button(out_root, "btn_grey", "#d8deea", "#a4aec4", "#6f7890"),
        button(out_root, "btn_green", "#9cf06a", "#3fba3a", "#25802a"),
        panel(out_root),
        panel_dark(out_root),
        input_field(out_root),
        minimap_frame(out_root),
        round_icon(out_root, "icon_back", "#1d2a6e",
                   '<path d="M74 36 L46 62 L74 88" fill="none" stroke="#ffffff" stroke-width="12" '
                   'stroke-linecap="round" stroke-linejoin="round"/>'),
        round_icon(out_root, "icon_close", "#e0484f",
                   '<path d="M44 42 L84 82 M84 42 L44 82" stroke="#ffffff" stroke-width="12" stroke-linecap="round"/>'),
        clock_icon(out_root),
        auto_icon(out_root),
        trophy(out_root),
        badge(out_root),
        base_ring(out_root),
    ]
    return made


def main():
    parser = argparse.ArgumentParser(description="Remake the pictures of the screens.")
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--out", default=os.path.join(here, "..", "..", "assets"), help="asset root")
    args = parser.parse_args()
    if shutil.which("rsvg-convert") is None:
        sys.exit("family_ui.py: rsvg-convert not found (install librsvg2-bin)")
    made = build(os.path.abspath(args.out))
    print("ui         %d pictures" % len(made))


if __name__ == "__main__":
    main()
