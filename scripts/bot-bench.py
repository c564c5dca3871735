#!/usr/bin/env python3
"""What a `skiprock bot --count N` process costs beside the server it plays on.

For each count, starts a real `skiprock server` pinned to one core and one bot process with N
bots pinned to another, waits until all N play, lets them warm up, and over a measuring window
reads the CPU seconds of both processes; at the end of the window it reads the bot process's
memory from /proc/PID/smaps_rollup. Private dirty memory is what the process itself wrote (heap,
stacks, written statics): the honest figure of what one more process costs. Resident memory
also counts the program's pages that every process shares.

  scripts/bot-bench.py [--bin build/skiprock] [--server-core 3] [--bot-core 4]
                       [--counts 10,1] [--rounds 1] [--warmup 40] [--window 20]

With --rounds R the counts run R times in turn (10, 1, 10, 1, ...), so before/after builds can be
interleaved by running the script on each. Prints one line per run:
  RESULT bots=N private_dirty_mb=... per_bot_mb=... rss_mb=... pss_mb=... bot_cpu_s=...
         server_cpu_s=... cpu_ratio=... window_s=... load=...
Every run is bounded (joining waits --join-timeout wall seconds, the window is fixed) and every
process it started is stopped by its id.
"""
import argparse
import importlib.util
import os
import subprocess
import sys
import time

_spec = importlib.util.spec_from_file_location("scale_bench", os.path.join(os.path.dirname(__file__),
                                                                         "scale-bench.py"))
scale_bench = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(scale_bench)


def parse_args():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--bin", default="build/skiprock")
    p.add_argument("--server-core", default="3", help="core the server is pinned to")
    p.add_argument("--bot-core", default="4", help="core the bot process is pinned to")
    p.add_argument("--counts", default="10,1", help="comma-separated bot counts, 1..10")
    p.add_argument("--rounds", type=int, default=1)
    p.add_argument("--warmup", type=float, default=40.0,
                   help="wall seconds after every bot plays (a bot's pool of balls grows for about 40 s)")
    p.add_argument("--window", type=float, default=20.0, help="wall seconds measured")
    p.add_argument("--join-timeout", type=float, default=30.0)
    a = p.parse_args()
    a.counts = [int(c) for c in a.counts.split(",")]
    if any(c < 1 or c > 10 for c in a.counts):
        p.error("--counts must be in 1..10")
    if a.window < 5 or a.warmup < 0 or a.rounds < 1:
        p.error("--window must be at least 5 s, --warmup not negative, --rounds at least 1")
    return a


def smaps_rollup_mb(pid):
    """The fields of /proc/PID/smaps_rollup in MB (Rss, Pss, Private_Dirty, ...)."""
    out = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                parts = line.split()
                if len(parts) == 3 and parts[2] == "kB":
                    out[parts[0].rstrip(":")] = int(parts[1]) / 1024.0
    except (OSError, ValueError):
        pass
    return out


def run(args, count, round_index):
    server_args = argparse.Namespace(core=args.server_core, bin=args.bin)
    server = scale_bench.Server(server_args, seed=round_index + 1)
    bot = None
    try:
        server.ready.wait(args.join_timeout)
        if server.port is None:
            return f"RESULT bots={count} failed: the server gave no READY line with a port"
        bot = subprocess.Popen(["taskset", "-c", args.bot_core, args.bin, "bot", "--connect", f"127.0.0.1:{server.port}",
                                "--count", str(count), "--seed", str(round_index + 5)],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + args.join_timeout
        while time.monotonic() < deadline and server.players() < count and bot.poll() is None:
            time.sleep(0.2)
        if server.players() < count:
            return f"RESULT bots={count} failed: {server.players()} of {count} joined"
        time.sleep(args.warmup)
        start = time.monotonic()
        server0, bot0 = scale_bench.cpu_seconds(server.proc.pid), scale_bench.cpu_seconds(bot.pid)
        time.sleep(args.window)
        server_cpu = scale_bench.cpu_seconds(server.proc.pid) - server0
        bot_cpu = scale_bench.cpu_seconds(bot.pid) - bot0
        window = time.monotonic() - start
        mem = smaps_rollup_mb(bot.pid)
        if bot.poll() is not None or server.players() < count:
            return f"RESULT bots={count} failed: the match did not last the window"
        private = mem.get("Private_Dirty", 0.0)
        load = os.getloadavg()[0]
        return (f"RESULT bots={count} private_dirty_mb={private:.1f} per_bot_mb={private / count:.2f} "
                f"rss_mb={mem.get('Rss', 0.0):.1f} pss_mb={mem.get('Pss', 0.0):.1f} bot_cpu_s={bot_cpu:.2f} "
                f"server_cpu_s={server_cpu:.2f} cpu_ratio={bot_cpu / server_cpu if server_cpu > 0 else 0:.2f} "
                f"window_s={window:.0f} load={load:.1f}")
    finally:
        scale_bench.stop([p for p in (bot, server.proc) if p is not None])


def main():
    args = parse_args()
    if not os.access(args.bin, os.X_OK):
        sys.exit(f"bot-bench: {args.bin} is not an executable (make build first)")
    print(f"bot-bench: {args.bin}, server on core {args.server_core}, bots on core {args.bot_core}, "
          f"warm-up {args.warmup:.0f} s, window {args.window:.0f} s", flush=True)
    for r in range(args.rounds):
        for count in args.counts:
            print(run(args, count, r), flush=True)


if __name__ == "__main__":
    main()
