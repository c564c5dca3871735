#!/usr/bin/env bash
# A real server and a real bot over a lossy link between two network namespaces (a veth pair), so
# that nothing here touches the machine's loopback: nftables drops a share of the packets each way
# (`numgen random mod 100 < N drop`), and since the kernel has no netem, latency and jitter come
# from --net-sim on the bot, on top of the real ENet sockets (ENet itself sees the veth's round trip,
# so its retransmissions are quick; the simulated delay sits above them). Mid-match the link is cut
# for CUT seconds (nftables drops everything), and the script reports when the bot came back as the
# same player, the resync's size, and whether both bots were ranked.
#
#   scripts/lossy-link.sh <release-build-dir> [loss-percent] [latency-ms] [jitter-ms] [cut-seconds]
#
# Needs root (namespaces, nftables). Sets up and tears down everything itself; bounded to 4 minutes.
set -euo pipefail

build=${1:?usage: $0 <release-build-dir> [loss-percent] [latency-ms] [jitter-ms] [cut-seconds]}
loss=${2:-5}
latency=${3:-120}
jitter=${4:-40}
cut=${5:-8}
skiprock="$(cd "$build" && pwd)/skiprock"
[ -x "$skiprock" ] || { echo "lossy-link: $skiprock is not built (make build)" >&2; exit 1; }
command -v nft >/dev/null || { echo "lossy-link: nft is missing (apt-get install nftables)" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "lossy-link: needs root for network namespaces and nftables" >&2; exit 1; }

tag="skr$$"
server_ns="$tag-s"
client_ns="$tag-c"
dir=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  ip netns del "$server_ns" 2>/dev/null || true
  ip netns del "$client_ns" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

ip netns add "$server_ns"
ip netns add "$client_ns"
ip link add "$tag-a" type veth peer name "$tag-b"
ip link set "$tag-a" netns "$server_ns"
ip link set "$tag-b" netns "$client_ns"
ip -n "$server_ns" addr add 10.231.0.1/30 dev "$tag-a"
ip -n "$client_ns" addr add 10.231.0.2/30 dev "$tag-b"
for ns in "$server_ns" "$client_ns"; do
  ip -n "$ns" link set lo up
  ip -n "$ns" link set dev "$(ip -n "$ns" -o link show type veth | awk -F': ' '{print $2}' | cut -d@ -f1)" up
  # Loss on what arrives, each way; a chain of its own for the cut.
  ip netns exec "$ns" nft -f - <<NFT
table inet link {
  chain cut { }
  chain in {
    type filter hook input priority 0;
    iifname != "lo" jump cut
    iifname != "lo" numgen random mod 100 < $loss drop
  }
}
NFT
done

in_ns() { local ns=$1; shift; ip netns exec "$ns" "$@"; }
printf '[server]\nresume_grace_s = 300\n' >"$dir/skiprock.toml"
in_ns "$server_ns" "$skiprock" --config "$dir/skiprock.toml" server --bind 10.231.0.1 --port 7777 --ws-port 0 \
  --matches 1 --speed 6 --status-every 1 >"$dir/server.out" 2>"$dir/server.log" &
pids+=($!)
for _ in $(seq 50); do grep -q '^READY' "$dir/server.out" 2>/dev/null && break; sleep 0.1; done
grep -q '^READY' "$dir/server.out" || { echo "lossy-link: the server did not start" >&2; cat "$dir/server.log" >&2; exit 1; }
sim="latency=$latency,jitter=$jitter,seed=3"
for i in 0 1; do
  in_ns "$client_ns" "$skiprock" bot --connect 10.231.0.1:7777 --speed 6 --seed $((300 + i)) --net-sim "$sim" \
    >"$dir/bot-$i.out" 2>"$dir/bot-$i.log" &
  pids+=($!)
done
echo "== ${loss} % of packets dropped each way on the veth, --net-sim $sim on the bots, x6"
sleep 12
echo "== the link is cut for ${cut} s"
cut_at=$(date +%s.%N)
in_ns "$client_ns" nft add rule inet link cut drop
sleep "$cut"
in_ns "$client_ns" nft flush chain inet link cut
back_at=$(date +%s.%N)
deadline=$((SECONDS + 200))
while kill -0 "${pids[0]}" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.5; done
resumes=$(cat "$dir/server.out" "$dir/server.log" | grep "resumed its session" || true)
[ -n "$resumes" ] || echo "RESUME none (a cut shorter than the 5 s timeout goes unnoticed)"
while read -r line; do
  [ -n "$line" ] || continue
  at=$(date -d "$(echo "$line" | awk '{print $1}')" +%s.%N)
  client=$(echo "$line" | sed -n 's/.*client \([0-9]*\) resumed.*/\1/p')
  printf 'RESUME client=%s after_cut_began_s=%.2f after_link_back_s=%.2f %s\n' "$client" "$(echo "$at - $cut_at" | bc)" \
    "$(echo "$at - $back_at" | bc)" "${line#*resumed its session }"
done <<<"$resumes"
for i in 0 1; do grep -h '^RESULT' "$dir/bot-$i.out" || echo "bot $i: no result"; done
