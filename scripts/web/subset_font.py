#!/usr/bin/python3
"""Writes the page's font: the CJK font cut down to ASCII and every other character that the
game's sources and its UI package hold (the texts the screens can write).

    subset_font.py FONT OUT.ttf ROOT
"""
import pathlib
import subprocess
import sys


def characters(root: pathlib.Path) -> str:
    chars = {chr(c) for c in range(0x20, 0x7F)}
    files = list((root / "src").rglob("*.cpp")) + list((root / "src").rglob("*.h"))
    files += list((root / "assets" / "ui").rglob("*.json"))
    for path in files:
        chars.update(c for c in path.read_text(encoding="utf-8") if ord(c) > 0x7F)
    return "".join(sorted(chars))


def main() -> int:
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    font, out, root = sys.argv[1], pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])
    text = characters(root)
    out.parent.mkdir(parents=True, exist_ok=True)
    text_file = out.with_suffix(".chars")
    text_file.write_text(text, encoding="utf-8")
    subprocess.run([sys.executable, "-m", "fontTools.subset", font, "--font-number=0", f"--text-file={text_file}",
                    f"--output-file={out}", "--layout-features=*", "--no-hinting"], check=True)
    print(f"subset font: {len(text)} characters, {out.stat().st_size} bytes", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
