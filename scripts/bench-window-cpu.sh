#!/usr/bin/env bash
# What a window costs the machine, whole process: the CPU share of one core that `skiprock`
# takes on an idle main view and in a battle against bots, at 1920 x 1080 with SDL's software
# renderer under Xvfb. Goal: the idle main view at most 5 % of a core.
#
#   [CASES="idle battle"] scripts/bench-window-cpu.sh SKIPROCK_BINARY [SECONDS]
#
# Each case warms up for 4 s, then counts the process's own user + system time (its children,
# the server and bots of `play`, are not counted) over SECONDS (default 10). Everything started
# here is stopped when the script ends.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 SKIPROCK_BINARY [SECONDS]" >&2
  exit 2
fi
bin=$1
seconds=${2:-10}
case "$seconds" in
  ''|*[!0-9]*) echo "bench-window-cpu: SECONDS must be a whole number" >&2; exit 2 ;;
esac
[ -x "$bin" ] || { echo "bench-window-cpu: $bin is not a program" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "bench-window-cpu: Xvfb is not installed" >&2; exit 2; }

tag=bench-window-cpu
. "$(dirname "$0")/lib/scratch-display.sh"
start_xvfb 1920x1080
# The first-match card is taken as seen, so the battle is measured as it is played.
scratch_settings "hint_seen = true"

ticks=$(getconf CLK_TCK)
cpu_of() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# Runs one case: NAME, then the arguments of skiprock.
measure() {
  local name=$1
  shift
  "$bin" "$@" >"$work/$name.log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  sleep 4
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "bench-window-cpu: $name stopped early:" >&2
    tail -n 5 "$work/$name.log" >&2
    exit 1
  fi
  local before after
  before=$(cpu_of "$pid")
  sleep "$seconds"
  after=$(cpu_of "$pid")
  kill -INT "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  # The window's own count, over its whole run (warm-up included).
  local frames
  frames=$(grep -o '[0-9]* frames drawn, [0-9]* left out in [0-9.]* s' "$work/$name.log" | tail -n1 || true)
  awk -v n="$name" -v d="$((after - before))" -v t="$ticks" -v s="$seconds" -v f="${frames:-no frame count}" \
    'BEGIN { printf "%-16s %6.1f %% of a core (%d ticks over %d s); %s\n", n, 100 * d / t / s, d, s, f }'
}

for c in ${CASES:-idle battle}; do
  case "$c" in
    idle) measure idle-main-view client --window 1920x1080 --software-renderer ;;
    battle) measure battle play --bots 3 --window 1920x1080 --software-renderer ;;
    *) echo "bench-window-cpu: no case $c (idle, battle)" >&2; exit 2 ;;
  esac
done
