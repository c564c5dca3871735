#!/usr/bin/env bash
# How smoothly a battle moves on screen: `skiprock play` against bots under Xvfb, every drawn
# frame's balls and bases written by --frame-trace, read by scripts/motion_stats.py (distinct
# places a second against the frame rate, the longest a place stays on screen while moving).
# The own base is walked round a square with W/A/S/D (xdotool), so the camera moves too.
#
#   [PLAY_ARGS="--software-renderer"] [CORES=0-3] [TRACE=FILE] scripts/bench-motion.sh SKIPROCK_BINARY [SECONDS]
#
# SECONDS (default 20) are traced after 6 s of warm-up. CORES pins the window and everything it
# starts (taskset); TRACE keeps the frame trace. Everything started here is stopped when the
# script ends.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 SKIPROCK_BINARY [SECONDS]" >&2
  exit 2
fi
bin=$1
seconds=${2:-20}
case "$seconds" in
  ''|*[!0-9]*) echo "bench-motion: SECONDS must be a whole number" >&2; exit 2 ;;
esac
[ -x "$bin" ] || { echo "bench-motion: $bin is not a program" >&2; exit 2; }
for tool in Xvfb xdotool python3; do
  command -v "$tool" >/dev/null || { echo "bench-motion: $tool is not installed" >&2; exit 2; }
done
here=$(cd "$(dirname "$0")" && pwd)
warmup=6

tag=bench-motion
. "$here/lib/scratch-display.sh"
start_xvfb 1280x720
# The first-match card is taken as seen.
scratch_settings "hint_seen = true"

pin=()
[ -n "${CORES:-}" ] && pin=(taskset -c "$CORES")
# shellcheck disable=SC2086
"${pin[@]}" "$bin" play --bots 3 --window 1280x720 --frame-trace "$work/trace.txt" ${PLAY_ARGS:-} \
  >"$work/play.log" 2>&1 &
pid=$!
pids+=("$pid")
sleep "$warmup"
if ! kill -0 "$pid" 2>/dev/null; then
  echo "bench-motion: the window stopped early:" >&2
  tail -n 5 "$work/play.log" >&2
  exit 1
fi

# Walk the own base: each key held for a second, round and round, until the time is up.
end=$((SECONDS + seconds))
keys=(d w a s)
i=0
while [ "$SECONDS" -lt "$end" ]; do
  key=${keys[i % 4]}
  xdotool keydown "$key" >/dev/null 2>&1 || true
  sleep 1
  xdotool keyup "$key" >/dev/null 2>&1 || true
  i=$((i + 1))
done
kill -INT "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true

grep -o '[0-9]* frames drawn, [0-9]* left out in [0-9.]* s' "$work/play.log" | tail -n1 || true
python3 "$here/motion_stats.py" "$work/trace.txt" --skip "$warmup"
if [ -n "${TRACE:-}" ]; then cp "$work/trace.txt" "$TRACE"; fi
