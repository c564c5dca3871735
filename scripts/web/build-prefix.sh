#!/usr/bin/env bash
# Builds the libraries the browser client links (SDL2, FreeType, SDL2_ttf, SDL2_image, Box2D,
# zstd) from Debian's source packages with emscripten, into a prefix kept outside the work tree:
#
#   scripts/web/build-prefix.sh [JOBS]    prints the prefix's path on its last line
#
# The prefix lives under ${XDG_CACHE_HOME:-~/.cache}/skiprock/ in a folder named by a hash of
# everything that goes into it (this script, the compiler's version, each source package's
# version), so a second run builds nothing and a changed input builds a fresh prefix beside it.
# SDL2 is configured with only what the client uses: video (WebGL through its GLES2 renderer),
# events, touch, timers and files; no audio, joystick, haptic, sensors or threads. Everything is
# built for size (-Os; zstd with its documented small-build switches): the page downloads it.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
jobs=${1:-$(nproc)}
cache_root=${SKIPROCK_WEB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/skiprock}
state="$cache_root/apt-src"
packages=(libsdl2 freetype libsdl2-ttf libsdl2-image box2d libzstd)

export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
mkdir -p "$cache_root"

versions=$("$here/sources.sh" "$state" versions "${packages[@]}")
# sed reads all of it: head would close the pipe while emcc still writes, and emcc fails.
emcc_version=$(emcc --version | sed -n 1p)
key=$( { cat "$0"; echo "$emcc_version"; echo "$versions"; } | sha256sum | cut -c1-16)
prefix="$cache_root/web-prefix-$key"

if [ -f "$prefix/.complete" ]; then
  echo "web prefix: up to date ($prefix)" >&2
  echo "$prefix"
  exit 0
fi

work="$cache_root/work-$key"
rm -rf "$work" "$prefix"
mkdir -p "$work" "$prefix"
echo "web prefix: building into $prefix with $jobs jobs" >&2
"$here/sources.sh" "$state" fetch "$work/src" "${packages[@]}"

cmake_lib() {  # name source-dir cmake-args...
  local name=$1 src=$2; shift 2
  echo "web prefix: $name" >&2
  emcmake cmake -S "$src" -B "$work/build/$name" -G Ninja -Wno-dev \
    -DCMAKE_BUILD_TYPE=MinSizeRel -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_FIND_ROOT_PATH="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >"$work/$name-configure.log" 2>&1 \
    || { tail -40 "$work/$name-configure.log" >&2; exit 1; }
  cmake --build "$work/build/$name" -j "$jobs" >"$work/$name-build.log" 2>&1 \
    || { tail -40 "$work/$name-build.log" >&2; exit 1; }
  cmake --install "$work/build/$name" >>"$work/$name-build.log" 2>&1
}

sdl_off=()
for sub in AUDIO JOYSTICK HAPTIC HIDAPI POWER THREADS SENSOR LOCALE MISC LOADSO; do sdl_off+=("-DSDL_$sub=OFF"); done
cmake_lib sdl2 "$work/src/libsdl2" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL2_DISABLE_SDL2MAIN=ON \
  -DSDL_OPENGL=OFF -DSDL_OPENGLES=ON -DSDL_DUMMYVIDEO=OFF -DSDL_OFFSCREEN=OFF -DSDL_DISKAUDIO=OFF \
  -DSDL_DUMMYAUDIO=OFF -DSDL_CCACHE=OFF "${sdl_off[@]}"

cmake_lib freetype "$work/src/freetype" -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
  -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON

cmake_lib sdl2-ttf "$work/src/libsdl2-ttf" -DSDL2TTF_VENDORED=OFF -DSDL2TTF_HARFBUZZ=OFF -DSDL2TTF_SAMPLES=OFF \
  -DSDL2_DIR="$prefix/lib/cmake/SDL2"

image_off=()
for fmt in AVIF BMP GIF JPG JXL LBM PCX PNM QOI SVG TGA TIF WEBP XCF XPM XV; do image_off+=("-DSDL2IMAGE_$fmt=OFF"); done
cmake_lib sdl2-image "$work/src/libsdl2-image" -DSDL2IMAGE_BACKEND_STB=ON -DSDL2IMAGE_PNG=ON \
  -DSDL2IMAGE_PNG_SAVE=ON -DSDL2IMAGE_VENDORED=OFF -DSDL2IMAGE_DEPS_SHARED=OFF -DSDL2IMAGE_SAMPLES=OFF \
  -DSDL2_DIR="$prefix/lib/cmake/SDL2" "${image_off[@]}"

cmake_lib box2d "$work/src/box2d" -DBOX2D_BUILD_UNIT_TESTS=OFF -DBOX2D_BUILD_TESTBED=OFF -DBOX2D_BUILD_DOCS=OFF

cmake_lib zstd "$work/src/libzstd/build/cmake" \
  "-DCMAKE_C_FLAGS=-DZSTD_NO_INLINE -DHUF_FORCE_DECOMPRESS_X1 -DZSTD_FORCE_DECOMPRESS_SEQUENCES_SHORT" \
  -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_SHARED=OFF \
  -DZSTD_BUILD_STATIC=ON -DZSTD_BUILD_TESTS=OFF -DZSTD_MULTITHREAD_SUPPORT=OFF -DZSTD_LEGACY_SUPPORT=OFF

{ echo "$emcc_version"; echo "$versions"; } >"$prefix/VERSIONS"
touch "$prefix/.complete"
rm -rf "$work"
echo "web prefix: done" >&2
echo "$prefix"
