#!/usr/bin/env bash
# The browser client's frame time against the native client's, on the same scene at the same size,
# in one run: a registry serving the site and a server whose match fill bots keep busy; first the
# native client (SDL's software renderer under Xvfb) joins and plays SECONDS, then headless
# Chromium (SwiftShader, software GL) opens the page at the same size, joins the same match and
# plays SECONDS. Prints both, and the ratios browser / native. Goal: the browser's frame at most
# twice the native one.
#
#   [SIZE=1920x1080] [BOTS=5] [KEEP=DIR] scripts/bench-web-frames.sh SKIPROCK_BINARY SITE_DIR [SECONDS]
#
# BOTS is the number of players the server fills its match to with bots; KEEP names a folder that
# gets the logs and the browser's screenshots. The native figure is the time a drawn frame takes
# to run (events, steps, drawing and present: all of it on the CPU); the browser's are the display
# interval a player sees and the program's own run per frame (the GPU process draws after it). NODE_PATH must hold puppeteer-core (make test
# installs it into build-web/test-tools/node_modules). Everything started here stops when it ends.
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 SKIPROCK_BINARY SITE_DIR [SECONDS]" >&2
  exit 2
fi
bin=$1
site=$2
seconds=${3:-15}
size=${SIZE:-1920x1080}
bots=${BOTS:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
case "$seconds" in ''|*[!0-9]*) echo "bench-web-frames: SECONDS must be a whole number" >&2; exit 2 ;; esac
case "$size" in [1-9]*x[1-9]*) ;; *) echo "bench-web-frames: SIZE must be WIDTHxHEIGHT" >&2; exit 2 ;; esac
width=${size%x*}
height=${size#*x}
[ -x "$bin" ] || { echo "bench-web-frames: $bin is not a program" >&2; exit 2; }
[ -f "$site/index.html" ] || { echo "bench-web-frames: no site at $site (make web builds it)" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "bench-web-frames: Xvfb is not installed" >&2; exit 2; }
export NODE_PATH=${NODE_PATH:-$root/build-web/test-tools/node_modules}
[ -d "$NODE_PATH/puppeteer-core" ] || { echo "bench-web-frames: no puppeteer-core in $NODE_PATH (scripts/web/install-test-tools.sh)" >&2; exit 2; }

tag=bench-web-frames
. "$(dirname "$0")/lib/scratch-display.sh"
cleanup() {
  if [ -n "${KEEP:-}" ]; then mkdir -p "$KEEP" && cp "$work"/*.log "$work"/*.png "$KEEP"/ 2>/dev/null || true; fi
  stop_started
}
trap cleanup EXIT

# Waits until FILE has a line matching PATTERN and prints its first match.
wait_for() {
  for _ in $(seq 200); do
    if grep -o -m1 -E "$2" "$1" 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  echo "bench-web-frames: no '$2' in $1:" >&2
  tail -n 5 "$1" >&2
  exit 1
}

start_xvfb "$size"
# The native window takes the first-match card as seen.
scratch_settings "hint_seen = true"

"$bin" registry --bind 127.0.0.1 --port 0 --web "$site" >"$work/registry.log" 2>&1 &
pids+=($!)
registry_port=$(wait_for "$work/registry.log" 'READY registry port=[0-9]+' | grep -o '[0-9]*$')
url="http://127.0.0.1:$registry_port"
"$bin" server --bind 127.0.0.1 --port 0 --registry "$url" --fill-bots "$bots" --restart-pause 0 \
  >"$work/server.log" 2>&1 &
pids+=($!)
server_port=$(wait_for "$work/server.log" "listening on port [0-9]+ at speed" | grep -o "port [0-9]*" | grep -o "[0-9]*")

"$bin" client --connect "127.0.0.1:$server_port" --window "$size" --software-renderer >"$work/native.log" 2>&1 &
native=$!
pids+=("$native")
sleep $((seconds + 3))
kill -INT "$native"
wait "$native" 2>/dev/null || true
line=$(grep -o 'a drawn frame took [0-9.]* ms (median), [0-9.]* ms (p95)' "$work/native.log" | tail -n1 || true)
[ -n "$line" ] || { echo "bench-web-frames: the native client printed no frame times:" >&2; tail -n 5 "$work/native.log" >&2; exit 1; }
native_median=$(echo "$line" | awk '{print $5}')
native_p95=$(echo "$line" | awk '{print $8}')
drawn=$(grep -o '[0-9]* frames drawn' "$work/native.log" | tail -n1)

node "$root/bench/web/browser_frames.mjs" "$url/" "$width" "$height" "$seconds" "$work" >"$work/browser.txt"
value() { awk -v k="$1" '$1 == k {print $2}' "$work/browser.txt"; }
echo "scene: a battle on one server filled with bots to $bots players, $size pixels, $seconds s each after a 3 s warm-up"
echo "native_frame_work_median_ms $native_median"
echo "native_frame_work_p95_ms $native_p95"
echo "native_frames_drawn ${drawn%% *} (in $((seconds + 3)) s, capped at 120 per second)"
cat "$work/browser.txt"
awk -v n="$native_median" -v i="$(value browser_frame_interval_median_ms)" -v w="$(value browser_frame_work_median_ms)" \
  'BEGIN { printf "ratio_interval_median %.2f (browser display interval / native frame)\nratio_work_median %.2f (browser program run / native frame)\n", i / n, w / n }'
