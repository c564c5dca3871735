#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the benchmarks and the program need.
# Idempotent: it asks apt only for what is missing, and runs `apt-get update` only then.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libbox2d-dev
  libenet-dev libzstd-dev
  libspdlog-dev libfmt-dev
  libcli11-dev
  libtomlplusplus-dev
  libgtest-dev libgmock-dev
  libbenchmark-dev
  libcurl4-openssl-dev
  nlohmann-json3-dev
  libcpp-httplib-dev libssl-dev openssl
  libboost-dev
  nftables bc
  libpng-dev zlib1g-dev
  clang-14 libclang-rt-14-dev
  libsdl2-dev libsdl2-ttf-dev libsdl2-image-dev libsdl2-mixer-dev
  fonts-wqy-microhei fontconfig libfontconfig-dev
  xvfb xauth xdotool x11-utils imagemagick librsvg2-bin
  libgl1-mesa-dri  # Mesa's OpenGL (llvmpipe) for the accelerated renderer under Xvfb
  libhiredis-dev redis-server
  prometheus  # promtool, which checks the /metrics output in the tests
  emscripten binaryen dpkg-dev python3-fonttools optipng zopfli chromium nodejs
)
# npm comes with some builds of nodejs; Debian's own nodejs needs the npm package beside it.
if ! command -v npm >/dev/null 2>&1; then packages+=(npm); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#packages[@]} packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
