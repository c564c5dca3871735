#!/usr/bin/python3
"""Assembles the site from the browser build: every file under a name that carries a hash of its
content (so a browser may keep it for a year), a gzip twin of each for browsers that accept it,
and index.html, which names them and is never cached for long. The twins are made by zopfli: the
same gzip format that every browser reads, about 5 % smaller than gzip -9 on the program, which is
most of a phone's first load.

    assemble_site.py BUILD_DIR PAGE_DIR SITE_DIR
"""
import hashlib
import pathlib
import shutil
import subprocess
import sys


def hashed_copy(source: pathlib.Path, site: pathlib.Path, stem: str) -> str:
    data = source.read_bytes()
    digest = hashlib.sha256(data).hexdigest()[:12]
    name = f"{stem}.{digest}{source.suffix}"
    (site / name).write_bytes(data)
    return name


def gzip_twin(path: pathlib.Path) -> bytes:
    # Five iterations give all but 0.1 % of the default fifteen's gain in a third of the time.
    return subprocess.run(["zopfli", "--i5", "--gzip", "-c", str(path)], check=True, stdout=subprocess.PIPE).stdout


def main() -> int:
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    build, page, site = (pathlib.Path(a) for a in sys.argv[1:])
    if site.exists():
        shutil.rmtree(site)
    site.mkdir(parents=True)
    names = {
        "@GAME_JS@": hashed_copy(build / "skiprock.js", site, "skiprock"),
        "@GAME_WASM@": hashed_copy(build / "skiprock.wasm", site, "skiprock"),
        "@GAME_DATA@": hashed_copy(build / "skiprock.data", site, "skiprock"),
        "@PAGE_JS@": hashed_copy(page / "page.js", site, "page"),
        "@PAGE_CSS@": hashed_copy(page / "page.css", site, "page"),
    }
    total = (build / "skiprock.wasm").stat().st_size + (build / "skiprock.data").stat().st_size
    html = (page / "index.html").read_text(encoding="utf-8").replace("@GAME_BYTES@", str(total))
    for key, name in names.items():
        html = html.replace(key, name)
    (site / "index.html").write_text(html, encoding="utf-8")

    compressed = 0
    for path in sorted(site.iterdir()):
        data = path.read_bytes()
        packed = gzip_twin(path)
        (site / (path.name + ".gz")).write_bytes(packed)
        compressed += len(packed)
        print(f"  {path.name:40} {len(data):9} bytes, gzip {len(packed):9}", file=sys.stderr)
    print(f"site: {site} ({compressed} bytes compressed in all)", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
