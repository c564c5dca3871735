#!/usr/bin/env bash
# The 设置 screen as a player sees it: a real `skiprock client` window under Xvfb, the settings
# button clicked with xdotool, the frame saved with F12. Writes docs/screenshots/settings.png
# (1280 x 720) and docs/screenshots/settings_1920x1080.png.
#
#   scripts/settings-screenshot.sh [SKIPROCK_BINARY]     (default build/skiprock)
set -euo pipefail
bin=$(realpath "${1:-build/skiprock}")
[ -x "$bin" ] || { echo "settings-screenshot: $bin is not a program" >&2; exit 2; }
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "settings-screenshot: $tool is not installed" >&2; exit 2; }
done

tag=settings-screenshot
. "$(dirname "$0")/lib/scratch-display.sh"
start_xvfb 1920x1080
# A player who chose a name and turned the frame counter on.
scratch_settings 'name = "小明"
volume = 70
frame_counter = true'

# SIZE WxH, OUT: one window, its settings button clicked (design position 1752, 100 of 1920 x 1080,
# the button's middle), one frame saved.
shot() {
  local size=$1 out=$2 w=${1%x*} h=${1#*x}
  local shots="$work/shots-$size"
  mkdir -p "$shots"
  (cd "$shots" && exec "$bin" client --window "$size" --software-renderer) >"$work/$size.log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  local window=""
  for _ in $(seq 100); do
    window=$(xdotool search --pid "$pid" 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "settings-screenshot: no window at $size" >&2; cat "$work/$size.log" >&2; exit 1; }
  sleep 2
  local scale
  scale=$(echo "if ($w / 1920 < $h / 1080) $w / 1920 else $h / 1080" | bc -l)
  xdotool mousemove --window "$window" "$(echo "1752 * $scale / 1" | bc)" "$(echo "100 * $scale / 1" | bc)" click 1
  sleep 2  # the dialog's show animation, and a second for the frame counter
  xdotool key --window "$window" F12
  sleep 1
  local png
  png=$(find "$shots" -name '*.png' | head -n1)
  [ -n "$png" ] || { echo "settings-screenshot: F12 saved nothing at $size" >&2; cat "$work/$size.log" >&2; exit 1; }
  cp "$png" "$out"
  kill "$pid" 2>/dev/null || true
  echo "$out"
}

mkdir -p docs/screenshots
shot 1280x720 docs/screenshots/settings.png
shot 1920x1080 docs/screenshots/settings_1920x1080.png
