#!/usr/bin/env python3
"""Remakes every picture under assets/textures/ from the family_*.py modules beside this file.

    python3 tools/art/make.py [--out assets] [family ...]

A family module has build(out_root) -> list of written PNG paths. Adding a family is adding a file.
Other scripts in this folder that draw pictures of their own (sticks.py) are run too, when all
families are made. Needs rsvg-convert (Debian's librsvg2-bin)."""
import argparse
import importlib
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
# Modules of this generator, not picture scripts.
OWN_FILES = {"make.py", "palette.py", "svg.py"}


def families():
    return sorted(name[len("family_"):-3] for name in os.listdir(HERE)
                  if name.startswith("family_") and name.endswith(".py"))


def main():
    parser = argparse.ArgumentParser(description="Remake the game's pictures.")
    parser.add_argument("--out", default=os.path.join(HERE, "..", "..", "assets"),
                        help="asset root; pictures go to <out>/textures/... (default: the project's assets/)")
    parser.add_argument("family", nargs="*", help="families to make (default: all of %s)" % ", ".join(families()))
    args = parser.parse_args()
    if shutil.which("rsvg-convert") is None:
        sys.exit("make.py: rsvg-convert not found (install librsvg2-bin)")
    unknown = [f for f in args.family if f not in families()]
    if unknown:
        sys.exit("make.py: no family %s (have: %s)" % (", ".join(unknown), ", ".join(families())))
    sys.path.insert(0, HERE)
    total = 0
    for name in args.family or families():
        made = importlib.import_module("family_" + name).build(os.path.abspath(args.out))
        total += len(made)
        print("%-10s %d pictures" % (name, len(made)))
    print("%d pictures under %s" % (total, os.path.join(os.path.abspath(args.out), "textures")))
    if not args.family:
        for name in sorted(os.listdir(HERE)):
            if name.endswith(".py") and name not in OWN_FILES and not name.startswith("family_"):
                print("running %s" % name)
                subprocess.run([sys.executable, os.path.join(HERE, name)], check=True)


if __name__ == "__main__":
    main()
