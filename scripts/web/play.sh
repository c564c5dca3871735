#!/usr/bin/env bash
# `make play-web`: a registry serving the page, a match server and bots on this machine; prints
# the address to open in a browser. Ctrl-C stops them all.
#
#   scripts/web/play.sh SKIPROCK SITE [--bots N] [--port P] [--bind ADDRESS]
#
# --bind 127.0.0.1 (the default) keeps everything on this machine. For a phone on the same
# network, --bind 0.0.0.0: the registry then needs TLS (a browser page over HTTPS may only open
# wss too), so a self-signed certificate is made under the site's folder and both the registry and
# the server's WebSocket door use it; the phone's browser asks once to accept it.
set -euo pipefail

usage() { echo "usage: play.sh SKIPROCK SITE [--bots N] [--port P] [--bind ADDRESS]" >&2; exit 2; }
[ $# -ge 2 ] || usage
exe=$1 site=$2; shift 2
bots=9 port=8080 bind=127.0.0.1
while [ $# -gt 0 ]; do
  case "$1" in
    --bots) bots=${2:?}; shift 2 ;;
    --port) port=${2:?}; shift 2 ;;
    --bind) bind=${2:?}; shift 2 ;;
    -h|--help) sed -n 2,10p "$0"; exit 0 ;;
    *) echo "play.sh: unknown option $1" >&2; usage ;;
  esac
done
[[ "$bots" =~ ^([0-9]|10)$ ]] || { echo "play.sh: --bots must be 0..10" >&2; exit 2; }
[[ "$port" =~ ^[0-9]+$ ]] && [ "$port" -ge 1 ] && [ "$port" -le 65535 ] || { echo "play.sh: --port must be 1..65535" >&2; exit 2; }
[ -f "$site/index.html" ] || { echo "play.sh: no site at $site (make web builds it)" >&2; exit 1; }
[ -x "$exe" ] || { echo "play.sh: no program at $exe (make program builds it)" >&2; exit 1; }

logs=$(dirname "$site")/play-logs
mkdir -p "$logs"
pids=()
cleanup() { for p in "${pids[@]}"; do kill -INT "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT
trap 'exit 130' INT TERM

scheme=http
registry_args=(registry --bind "$bind" --port "$port" --web "$site")
server_tls=()
config=()
if [ "$bind" != 127.0.0.1 ] && [ "$bind" != localhost ]; then
  tls="$(dirname "$site")/play-tls"
  mkdir -p "$tls"
  names="IP:127.0.0.1"
  for ip in $(hostname -I 2>/dev/null); do names="$names,IP:$ip"; done
  openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=skiprock-play" -addext "subjectAltName=$names" \
    -keyout "$tls/key.pem" -out "$tls/cert.pem" 2>/dev/null
  # The registry offers the server's door under this address: the phone must reach it.
  lan=$(hostname -I 2>/dev/null | awk '{print $1}')
  printf '[registry]\nca_file = "%s"\n[registry_service]\ncert_file = "%s"\nkey_file = "%s"\n[server]\npublic_host = "%s"\n' \
    "$tls/cert.pem" "$tls/cert.pem" "$tls/key.pem" "${lan:-127.0.0.1}" >"$tls/skiprock.toml"
  config=(--config "$tls/skiprock.toml")
  registry_args+=(--open)
  server_tls=(--tls-cert "$tls/cert.pem" --tls-key "$tls/key.pem")
  scheme=https
fi

"$exe" ${config[@]+"${config[@]}"} "${registry_args[@]}" >"$logs/registry.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q "READY registry" "$logs/registry.log" && break; sleep 0.1; done
grep -q "READY registry" "$logs/registry.log" || { echo "play.sh: the registry did not start:" >&2; tail -5 "$logs/registry.log" >&2; exit 1; }
registry="$scheme://127.0.0.1:$port"

# The server's UDP and WebSocket doors take one free port number.
server_port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
server_bind=127.0.0.1
[ "$scheme" = https ] && server_bind=0.0.0.0
"$exe" ${config[@]+"${config[@]}"} server --bind "$server_bind" --port "$server_port" --registry "$registry" ${server_tls[@]+"${server_tls[@]}"} \
  >"$logs/server.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q "STATUS clock=" "$logs/server.log" && break; sleep 0.1; done
grep -q "STATUS clock=" "$logs/server.log" || { echo "play.sh: the server did not start:" >&2; tail -5 "$logs/server.log" >&2; exit 1; }

if [ "$bots" -gt 0 ]; then
  "$exe" bot --connect "127.0.0.1:$server_port" --count "$bots" >"$logs/bots.log" 2>&1 &
  pids+=($!)
fi

echo "Skiprock in a browser: open $scheme://127.0.0.1:$port/"
if [ "$scheme" = https ]; then
  for ip in $(hostname -I 2>/dev/null); do echo "  from a phone on this network: $scheme://$ip:$port/ (accept the certificate once)"; done
else
  echo "  for a phone on the same network: make play-web PLAY_WEB_ARGS=\"--bind 0.0.0.0\""
fi
echo "Logs in $logs; Ctrl-C stops the registry, the server and the bots."
wait -n "${pids[@]}" || true
echo "play.sh: a process ended; see $logs" >&2
