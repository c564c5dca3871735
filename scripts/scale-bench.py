#!/usr/bin/env python3
"""How many real-time matches one core holds.

Starts N real `skiprock server` processes pinned to one core, each joined by one
`skiprock bot --count 10` process (the bots pinned to other cores), lets them play, and
reads every server's match clock off its status lines over a measuring window. A server
keeps real time when its clock advanced at least --keep (default 0.97) game seconds per
wall second over the window. With several counts it tries each; with --search LO HI it
finds the largest N in [LO, HI] at which every server keeps real time (bisection).

  scripts/scale-bench.py [--bin build/skiprock] [--core 3] [--bot-cores 4-7]
                         [--warmup 10] [--window 20] [--keep 0.97]
                         (--counts 40,80,120 | --search 40 240)

Every run is bounded: joining waits at most --join-timeout wall seconds, the window is
fixed, and every process this script started is stopped by its id at the end of a run. A
run that would not fit in the memory available (--mb-per-match a match, 1 GB to spare) is
skipped: evicted program pages slow every server down and the run would measure the machine.
Prints one line per run and, with --search, a RESULT line:
  RESULT matches_per_core=N memory_bound=0|1   (1: a larger count did not fit in memory, so
                                               the core may hold more)
"""
import argparse
import os
import signal
import subprocess
import sys
import threading
import time


def parse_args():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--bin", default="build/skiprock")
    p.add_argument("--core", default="3", help="the one core every server is pinned to")
    p.add_argument("--bot-cores", default="4-7", help="cores for the bot processes (taskset list)")
    p.add_argument("--bots", type=int, default=10, help="bots per server (default 10)")
    p.add_argument("--warmup", type=float, default=10.0, help="wall seconds after every match has its bots")
    p.add_argument("--window", type=float, default=20.0, help="wall seconds measured")
    p.add_argument("--keep", type=float, default=0.97, help="game seconds per wall second that count as real time")
    p.add_argument("--join-timeout", type=float, default=60.0)
    p.add_argument("--mb-per-match", type=float, default=60.0,
                   help="memory a server and its bot process take beside the shared program pages (MB)")
    g = p.add_mutually_exclusive_group(required=True)
    g.add_argument("--counts", help="comma-separated server counts to try")
    g.add_argument("--search", nargs=2, type=int, metavar=("LO", "HI"))
    a = p.parse_args()
    if a.bots < 1 or a.bots > 10:
        p.error("--bots must be in 1..10")
    if a.window < 5 or a.warmup < 0:
        p.error("--window must be at least 5 s and --warmup not negative")
    return a


class Server:
    """One server process and what its status lines said: (wall time, match clock, players)."""

    def __init__(self, args, seed):
        self.port = None  # read off its "READY server port=N" line: it binds port 0
        self.ready = threading.Event()
        self.samples = []
        self.lock = threading.Lock()
        cmd = ["taskset", "-c", args.core, args.bin, "server", "--bind", "127.0.0.1", "--port", "0",
               "--seed", str(seed), "--status-every", "0.5", "--matches", "1"]
        self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            if line.startswith("READY server "):
                fields = dict(kv.split("=", 1) for kv in line.split()[2:] if "=" in kv)
                try:
                    port = int(fields.get("port", ""))
                except ValueError:
                    port = 0
                if 0 < port < 65536:
                    self.port = port
                self.ready.set()
                continue
            if not line.startswith("STATUS "):
                continue
            fields = dict(kv.split("=", 1) for kv in line.split()[1:] if "=" in kv)
            try:
                sample = (time.monotonic(), float(fields["clock"]), int(fields["players"]))
            except (KeyError, ValueError):
                continue
            with self.lock:
                self.samples.append(sample)
        self.ready.set()  # it exited: no port is coming

    def players(self):
        with self.lock:
            return self.samples[-1][2] if self.samples else 0

    def rate(self, start, end):
        """Match seconds per wall second between the first and last status line in [start, end]."""
        with self.lock:
            inside = [s for s in self.samples if start <= s[0] <= end]
        if len(inside) < 2 or inside[-1][0] - inside[0][0] < 1.0:
            return 0.0
        return (inside[-1][1] - inside[0][1]) / (inside[-1][0] - inside[0][0])


def cpu_seconds(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except (OSError, IndexError, ValueError):
        return 0.0


def rss_mb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024.0
    except (OSError, ValueError):
        pass
    return 0.0


def stop(procs):
    for p in procs:
        if p.poll() is None:
            p.send_signal(signal.SIGINT)
    deadline = time.monotonic() + 10
    for p in procs:
        try:
            p.wait(timeout=max(0.1, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


def mem_available_mb():
    try:
        with open("/proc/meminfo") as f:
            for line in f:
                if line.startswith("MemAvailable:"):
                    return int(line.split()[1]) / 1024.0
    except (OSError, ValueError):
        pass
    return 0.0


def run(args, n):
    """One run with n matches; returns (matches that kept real time or None when skipped, a line)."""
    # Pages of the program evicted under memory pressure make every server slow for reasons that
    # are not its own: such a run measures the machine, not the matches.
    needed = n * args.mb_per_match + 1024
    available = mem_available_mb()
    if available < needed:
        return None, (f"matches={n} skipped: {available:.0f} MB available, {needed:.0f} MB needed "
                   f"({args.mb_per_match:.0f} MB a match and 1 GB to spare)")
    servers = [Server(args, seed=i + 1) for i in range(n)]
    bots = []
    try:
        deadline = time.monotonic() + args.join_timeout
        for s in servers:
            s.ready.wait(max(0.0, deadline - time.monotonic()))
        missing = sum(1 for s in servers if s.port is None)
        if missing:
            return 0, f"matches={n} failed: {missing} servers gave no READY line with a port"
        for i, s in enumerate(servers):
            bots.append(subprocess.Popen(
                ["taskset", "-c", args.bot_cores, args.bin, "bot", "--connect", f"127.0.0.1:{s.port}",
                 "--count", str(args.bots), "--seed", str(i + 1)],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        deadline = time.monotonic() + args.join_timeout
        while time.monotonic() < deadline and any(s.players() < args.bots for s in servers):
            time.sleep(0.5)
        joined = sum(1 for s in servers if s.players() >= args.bots)
        time.sleep(args.warmup)
        start = time.monotonic()
        cpu0 = {s.proc.pid: cpu_seconds(s.proc.pid) for s in servers}
        bot_cpu0 = sum(cpu_seconds(b.pid) for b in bots)
        time.sleep(args.window)
        end = time.monotonic()
        server_cpu = sum(cpu_seconds(s.proc.pid) - cpu0[s.proc.pid] for s in servers)
        bot_cpu = sum(cpu_seconds(b.pid) for b in bots) - bot_cpu0
        server_rss = sum(rss_mb(s.proc.pid) for s in servers) / n
        bot_rss = sum(rss_mb(b.pid) for b in bots) / n
        rates = sorted(s.rate(start, end) for s in servers)
        kept = sum(1 for r in rates if r >= args.keep)
        line = (f"matches={n} joined={joined} kept_real_time={kept} slowest={rates[0]:.3f} "
                f"median={rates[len(rates) // 2]:.3f} server_core_share={server_cpu / (end - start):.2f} "
                f"bot_cpu_per_server_cpu={bot_cpu / server_cpu if server_cpu > 0 else 0:.2f} "
                f"server_rss_mb={server_rss:.1f} bot_process_rss_mb={bot_rss:.1f}")
        return kept, line
    finally:
        stop(bots + [s.proc for s in servers])


def main():
    args = parse_args()
    if not os.access(args.bin, os.X_OK):
        sys.exit(f"scale-bench: {args.bin} is not an executable (make build first)")
    print(f"scale-bench: servers on core {args.core}, bots on {args.bot_cores}, {args.bots} bots a match, "
          f"warm-up {args.warmup:.0f} s, window {args.window:.0f} s, real time = clock rate >= {args.keep}", flush=True)
    if args.counts:
        for n in (int(c) for c in args.counts.split(",")):
            print(run(args, n)[1], flush=True)
        return
    lo, hi = args.search
    best = 0
    memory_bound = False
    while lo <= hi:
        mid = (lo + hi) // 2
        kept, line = run(args, mid)
        print(line, flush=True)
        memory_bound = memory_bound or kept is None
        if kept == mid:
            best, lo = mid, mid + 1
        else:
            hi = mid - 1
    # Bounded by memory, the count is what this machine could try, not what the core holds.
    print(f"RESULT matches_per_core={best} memory_bound={int(memory_bound)}", flush=True)


if __name__ == "__main__":
    main()
