#!/usr/bin/env bash
# The two doors of a game server side by side, each run in a network namespace of its own (so
# that nothing here touches the machine's loopback, where others run tests), with the loopback's
# MTU set to 1500 as on a real link:
#
#   1. latency: transport_latency_bench's 30 Hz stream over ENet and WebSocket at once, without
#      loss and with nftables dropping a share of the packets on both ports, both directions;
#   2. a whole match: two servers and two processes of ten bots at once, one pair over ENet and
#      one over WebSocket, with the same seeds; nftables counts the bytes on each server's port
#      (IP, UDP or TCP and WebSocket headers included, acknowledgements too) and /proc the servers'
#      CPU time.
#
#   scripts/bench-transports.sh <release-build-dir> [loss-percent] [speed]
#
# Needs root (namespaces, nftables). Prints the figures and their ratios.
set -euo pipefail

build=${1:?usage: $0 <release-build-dir> [loss-percent] [speed]}
loss=${2:-5}
speed=${3:-20}
build=$(cd "$build" && pwd)
bench="$build/bench/netcode/transport_latency_bench"
skiprock="$build/skiprock"
for f in "$bench" "$skiprock"; do
  [ -x "$f" ] || { echo "bench-transports: $f is not built (make build)" >&2; exit 1; }
done
command -v nft >/dev/null || { echo "bench-transports: nft is missing (apt-get install nftables)" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "bench-transports: needs root for network namespaces and nftables" >&2; exit 1; }

in_namespace() {
  unshare -n bash -c 'set -euo pipefail; ip link set lo up; ip link set lo mtu 1500; '"$1"
}

echo "== latency of a 30 Hz stream, no loss"
in_namespace "'$bench' --seconds 20 --enet-port 40000 --ws-port 40001"

echo "== latency of a 30 Hz stream, ${loss} % of packets dropped each way"
in_namespace "
nft add table inet loss
nft add chain inet loss out '{ type filter hook output priority 0; }'
for rule in 'udp dport 40000' 'udp sport 40000' 'tcp dport 40001' 'tcp sport 40001'; do
  nft add rule inet loss out \$rule numgen random mod 100 '<' $loss drop
done
'$bench' --seconds 60 --enet-port 40000 --ws-port 40001"

echo "== a whole match of ten bots at x${speed}, ENet and WebSocket at once"
in_namespace "
nft add table inet wire
nft add chain inet wire out '{ type filter hook output priority 0; }'
nft add rule inet wire out udp dport 41000 counter
nft add rule inet wire out udp sport 41000 counter
nft add rule inet wire out tcp dport 42000 counter
nft add rule inet wire out tcp sport 42000 counter
dir=\$(mktemp -d)
'$skiprock' server --bind 127.0.0.1 --port 41000 --ws-port 0 --speed $speed --matches 1 --seed 3 >\"\$dir/enet-server.log\" 2>&1 &
enet_server=\$!
'$skiprock' server --bind 127.0.0.1 --port 42001 --ws-port 42000 --speed $speed --matches 1 --seed 3 >\"\$dir/ws-server.log\" 2>&1 &
ws_server=\$!
sleep 1
'$skiprock' bot --connect 127.0.0.1:41000 --count 10 --speed $speed --seed 9 >\"\$dir/enet-bots.log\" 2>&1 &
enet_bots=\$!
'$skiprock' bot --connect ws://127.0.0.1:42000 --count 10 --speed $speed --seed 9 >\"\$dir/ws-bots.log\" 2>&1 &
ws_bots=\$!
cpu() { awk '{ print \$14 + \$15 }' /proc/\$1/stat; }
enet_cpu=0; ws_cpu=0
while kill -0 \$enet_server 2>/dev/null || kill -0 \$ws_server 2>/dev/null; do
  if kill -0 \$enet_server 2>/dev/null; then enet_cpu=\$(cpu \$enet_server); fi
  if kill -0 \$ws_server 2>/dev/null; then ws_cpu=\$(cpu \$ws_server); fi
  sleep 0.2
done
wait \$enet_bots \$ws_bots || true
grep -c '^RESULT.*rank=[0-9]' \"\$dir/enet-bots.log\" | sed 's/^/enet bots ranked: /'
grep -c '^RESULT.*rank=[0-9]' \"\$dir/ws-bots.log\" | sed 's/^/ws bots ranked: /'
bytes() { nft list chain inet wire out | grep \"\$1\" | sed -n 's/.*bytes \\([0-9]*\\).*/\\1/p' | paste -sd+ | bc; }
enet_bytes=\$(bytes 'udp [ds]port 41000')
ws_bytes=\$(bytes 'tcp [ds]port 42000')
hz=\$(getconf CLK_TCK)
echo \"MATCH door=enet wire_bytes=\$enet_bytes bytes_per_client_per_game_s=\$(echo \"\$enet_bytes / 10 / 600\" | bc) server_cpu_s=\$(echo \"scale=2; \$enet_cpu / \$hz\" | bc)\"
echo \"MATCH door=ws wire_bytes=\$ws_bytes bytes_per_client_per_game_s=\$(echo \"\$ws_bytes / 10 / 600\" | bc) server_cpu_s=\$(echo \"scale=2; \$ws_cpu / \$hz\" | bc)\"
echo \"RATIO ws_over_enet bytes=\$(echo \"scale=3; \$ws_bytes / \$enet_bytes\" | bc) server_cpu=\$(echo \"scale=3; \$ws_cpu / \$enet_cpu\" | bc)\"
rm -rf \"\$dir\""
