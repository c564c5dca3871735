#!/bin/sh
# Renders every screen of the game offscreen (the client's renderer, software, over an in-process
# match) at 1280 x 720 and 1920 x 1080 and copies the pictures into docs/screenshots/.
#   scripts/screenshots.sh [build-dir]      (default build-test, made by `make test`)
set -eu
build=${1:-build-test}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! "$build/tests/client/client_tests" --gtest_filter='*ScreensShots*' >"$log" 2>&1; then
  cat "$log"
  exit 1
fi
out=docs/screenshots
mkdir -p "$out"
for screen in main_view matching matching_timeout first_match_hint battle_view battle_view_minimap dialog_quit_battle \
              dialog_game_end dialog_game_start dialog_game_start_bad_address debug_console; do
  cp "$build/test-artifacts/screen_${screen}_1280x720.png" "$out/${screen}.png"
done
for screen in main_view first_match_hint battle_view; do
  cp "$build/test-artifacts/screen_${screen}_1920x1080.png" "$out/${screen}_1920x1080.png"
done
echo "screenshots in $out"
