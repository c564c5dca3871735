#!/usr/bin/env bash
# What one match server costs with ten bots in it: CPU share of a core, resident memory, and the
# bytes per player per second each way (read from its /metrics). The figures of docs/DEPLOY.md.
#   scripts/size-server.sh [BINARY] [SECONDS] [METRICS]
# BINARY defaults to build/skiprock (make build); METRICS 0 runs the server without /metrics (then
# only CPU and memory are shown), to compare what the exporter costs.
set -euo pipefail
bin=${1:-build/skiprock}
seconds=${2:-30}
metrics=${3:-1}
out=$(mktemp -d)
trap 'kill "${bots:-}" "${server:-}" 2>/dev/null || true; rm -rf "$out"' EXIT

port=$((20000 + RANDOM % 20000))
args=(server --bind 127.0.0.1 --port "$port" --status-every 100)
[ "$metrics" = 1 ] && args+=(--metrics-port 0)
"$bin" "${args[@]}" >"$out/server.out" 2>"$out/server.err" &
server=$!
sleep 1
"$bin" bot --connect "127.0.0.1:$port" --count 10 --seed 5 >"$out/bots.out" 2>&1 &
bots=$!
sleep 8  # the bots have joined and play

mport=$(grep -o 'METRICS port=[0-9]*' "$out/server.out" | cut -d= -f2 || true)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$server/stat"; }
traffic() {
  if [ -n "$mport" ]; then
    curl -s "http://127.0.0.1:$mport/metrics" |
      awk '/^skiprock_network_sent_bytes_total/ {s=$2} /^skiprock_network_received_bytes_total/ {r=$2} END {print s, r}'
  else
    echo 0 0
  fi
}
read -r sent0 received0 < <(traffic)
ticks0=$(cpu_ticks)
start=$(date +%s.%N)
for _ in $(seq "$seconds"); do
  sleep 1
  [ -n "$mport" ] && curl -s -o /dev/null "http://127.0.0.1:$mport/metrics"  # a scrape a second
done
ticks1=$(cpu_ticks)
end=$(date +%s.%N)
read -r sent1 received1 < <(traffic)
rss=$(awk '/VmRSS/ {print $2}' "/proc/$server/status")
python3 - "$start" "$end" "$ticks0" "$ticks1" "$(getconf CLK_TCK)" "$rss" "$sent0" "$sent1" "$received0" "$received1" "$mport" <<'PY'
import sys
start, end, t0, t1, hz, rss, s0, s1, r0, r1 = map(float, sys.argv[1:11])
seconds = end - start
print(f"cpu {100 * (t1 - t0) / hz / seconds:.2f}% of a core over {seconds:.0f} s, rss {rss / 1024:.1f} MiB")
if sys.argv[11]:
    print(f"per player: {(s1 - s0) / seconds / 10:.0f} B/s sent, {(r1 - r0) / seconds / 10:.0f} B/s received")
PY
