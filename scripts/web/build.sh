#!/usr/bin/env bash
# `make web`: the browser client, from the toolchain to the site.
#
#   scripts/web/build.sh [OUT_DIR] [JOBS]     (default build-web, all cores)
#
# Installs nothing itself (scripts/install-deps.sh brings emscripten, binaryen and fonttools),
# builds or reuses the library prefix, stages the pictures, the UI package and the subset font,
# compiles the client with emscripten and writes the site to OUT_DIR/site.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
out=$(mkdir -p "${1:-build-web}" && cd "${1:-build-web}" && pwd)
jobs=${2:-$(nproc)}
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

prefix=$("$root/scripts/web/build-prefix.sh" "$jobs" | tail -1)

# The files the page's file system holds; replaced only when they changed, so a build with the
# same pictures does not link again.
obj="$out/obj"
stage="$obj/assets"
fresh="$obj/assets.new"
rm -rf "$fresh"
mkdir -p "$fresh/fonts"
cp -r "$root/assets/textures" "$root/assets/ui" "$fresh/"
# The same pictures, losslessly smaller: the page downloads them.
find "$fresh/textures" -name '*.png' -print0 | xargs -0 -P "$jobs" -n 8 optipng -quiet -o2 -strip all
/usr/bin/python3 "$root/scripts/web/subset_font.py" /usr/share/fonts/truetype/wqy/wqy-microhei.ttc \
  "$fresh/fonts/ui.ttf" "$root" 2>/dev/null
rm -f "$fresh/fonts/ui.chars"
if [ -d "$stage" ] && diff -r -q "$fresh" "$stage" >/dev/null; then
  rm -rf "$fresh"
else
  rm -rf "$stage"
  mv "$fresh" "$stage"
  touch "$stage/.stamp"
fi

launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache); fi
emcmake cmake -S "$root/web" -B "$obj" -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel -DSKIPROCK_WEB_PREFIX="$prefix" \
  "${launcher[@]}" >"$out/configure.log" 2>&1 || { tail -30 "$out/configure.log" >&2; exit 1; }
cmake --build "$obj" -j "$jobs"
/usr/bin/python3 "$root/scripts/web/assemble_site.py" "$obj" "$root/web" "$out/site"
