#!/usr/bin/env python3
"""Remakes every sound effect under assets/sounds/ from the Python standard library alone.

    python3 tools/sound/make.py [--out assets] [--check]

Every effect is built from a few soft voices in one key (C major pentatonic, bell-like partials,
rounded attacks of a few milliseconds, tails that die away to silence), so the set sounds like one
instrument. The output is byte-for-byte the same on every run: noise comes from a seeded generator
and nothing depends on the clock. Each file is mono 16-bit 22050 Hz WAV with its peak at the level
the table gives: the client mixes at most `voices` copies of an effect at once, and the sum of
loudest peak x voices over the groups stays under full scale, so the mix cannot clip (--check says so,
and the client's test reads the same files).
"""
import argparse
import math
import os
import random
import struct
import sys
import wave

RATE = 22050
# C major pentatonic, in Hz.
C5, D5, E5, G5, A5 = 523.25, 587.33, 659.26, 783.99, 880.00
C6, D6, E6, G6, A6 = 1046.50, 1174.66, 1318.51, 1567.98, 1760.00


def silence(seconds):
    return [0.0] * int(round(seconds * RATE))


def mix_into(out, sound, at_seconds, gain=1.0):
    start = int(round(at_seconds * RATE))
    need = start + len(sound)
    if len(out) < need:
        out.extend([0.0] * (need - len(out)))
    for i, s in enumerate(sound):
        out[start + i] += s * gain
    return out


def envelope(n, attack, decay):
    """A rounded attack (raised cosine over `attack` s) then an exponential decay of time constant `decay` s."""
    a = max(1, int(attack * RATE))
    env = []
    for i in range(n):
        if i < a:
            env.append(0.5 - 0.5 * math.cos(math.pi * i / a))
        else:
            env.append(math.exp(-(i - a) / (decay * RATE)))
    return env


def fade_tail(sound, seconds=0.012):
    """Brings the last `seconds` smoothly to zero, so no effect ends in a step."""
    n = min(len(sound), int(seconds * RATE))
    for k in range(n):
        i = len(sound) - n + k
        sound[i] *= 0.5 + 0.5 * math.cos(math.pi * (k + 1) / n)
    return sound


def bell(freq, seconds, attack=0.004, decay=0.12, partials=((1.0, 1.0), (2.0, 0.25), (3.0, 0.08))):
    """A soft struck tone: a few harmonic partials, the higher ones dying faster."""
    n = int(seconds * RATE)
    env = envelope(n, attack, decay)
    out = []
    for i in range(n):
        t = i / RATE
        s = 0.0
        for ratio, amp in partials:
            s += amp * math.sin(2 * math.pi * freq * ratio * t) * math.exp(-t * (ratio - 1.0) * 9.0)
        out.append(s * env[i])
    return fade_tail(out)


def glide(f0, f1, seconds, attack=0.006, decay=0.06):
    """A sine whose pitch slides from f0 to f1 (exponentially), like something thrown."""
    n = int(seconds * RATE)
    env = envelope(n, attack, decay)
    out, phase = [], 0.0
    for i in range(n):
        f = f0 * (f1 / f0) ** (i / n)
        phase += 2 * math.pi * f / RATE
        out.append((math.sin(phase) + 0.18 * math.sin(2 * phase)) * env[i])
    return fade_tail(out)


def breath(seconds, seed, brightness=0.15, attack=0.01, decay=0.05):
    """Low-passed noise (a one-pole filter, twice): a soft puff of air under a tone."""
    rng = random.Random(seed)
    n = int(seconds * RATE)
    env = envelope(n, attack, decay)
    out, y1, y2 = [], 0.0, 0.0
    for i in range(n):
        y1 += brightness * (rng.uniform(-1.0, 1.0) - y1)
        y2 += brightness * (y1 - y2)
        out.append(y2 * 3.0 * env[i])
    return fade_tail(out)


def normalise(sound, peak):
    top = max(abs(s) for s in sound) or 1.0
    return [s * peak / top for s in sound]


# --- the effects ------------------------------------------------------------------------------


def launch():
    tone = glide(G5 * 0.5, C6 * 0.5, 0.16, attack=0.005, decay=0.05)
    air = breath(0.16, seed=11, brightness=0.22, attack=0.004, decay=0.03)
    return mix_into(tone, air, 0.0, 0.5)


def capture(freq):
    # Very short and high: many of them in a row blur into a soft shimmer.
    return bell(freq, 0.09, attack=0.003, decay=0.025, partials=((1.0, 1.0), (2.0, 0.12)))


def pickup():
    out = silence(0.0)
    mix_into(out, bell(G5, 0.22, decay=0.07), 0.0)
    mix_into(out, bell(C6, 0.30, decay=0.10), 0.07)
    return fade_tail(out)


def buff():
    out = silence(0.0)
    for k, f in enumerate((C5, E5, G5, C6, E6)):
        mix_into(out, bell(f, 0.35, decay=0.10), 0.055 * k, 0.85 ** k)
    # A slow shimmer on top: the effect lasts.
    shimmer = bell(G6, 0.40, attack=0.05, decay=0.15, partials=((1.0, 1.0),))
    for i in range(len(shimmer)):
        shimmer[i] *= 0.5 + 0.5 * math.sin(2 * math.pi * 14 * i / RATE)
    mix_into(out, shimmer, 0.12, 0.25)
    return fade_tail(out)


def countdown():
    # A woodblock-like tick: a short low body and a brief bright knock.
    out = bell(A5, 0.12, attack=0.002, decay=0.03, partials=((1.0, 1.0), (2.76, 0.3)))
    return mix_into(out, bell(A5 * 0.5, 0.12, attack=0.003, decay=0.04, partials=((1.0, 1.0),)), 0.0, 0.6)


def match_end():
    out = silence(0.0)
    # A small cadence: G-C, then the C major chord ringing out.
    mix_into(out, bell(G5, 0.35, decay=0.12), 0.0, 0.8)
    for k, f in enumerate((C5, E5, G5, C6)):
        mix_into(out, bell(f, 1.1, attack=0.01, decay=0.35), 0.18 + 0.03 * k, 0.7)
    return fade_tail(out, 0.05)


def click():
    out = bell(E6, 0.05, attack=0.0015, decay=0.012, partials=((1.0, 1.0), (2.0, 0.1)))
    return mix_into(out, bell(E5, 0.05, attack=0.002, decay=0.015, partials=((1.0, 1.0),)), 0.0, 0.5)


# name -> (make, peak, group). The peak is the effect's loudness. The client lets each group sound
# at most `voices` copies at once (further ones are left out), so the loudest possible mix is the sum
# over the groups of their loudest peak times their voices: it must stay below 1.
EFFECTS = {
    "launch": (launch, 0.14, "launch"),
    "capture_1": (lambda: capture(C6), 0.06, "capture"),
    "capture_2": (lambda: capture(D6), 0.06, "capture"),
    "capture_3": (lambda: capture(E6), 0.06, "capture"),
    "capture_4": (lambda: capture(G6), 0.06, "capture"),
    "pickup": (pickup, 0.14, "pickup"),
    "buff": (buff, 0.14, "buff"),
    "countdown": (countdown, 0.12, "countdown"),
    "match_end": (match_end, 0.12, "match_end"),
    "click": (click, 0.07, "click"),
}
VOICES = {"launch": 2, "capture": 2, "pickup": 1, "buff": 1, "countdown": 1, "match_end": 1, "click": 1}


def write_wav(path, sound):
    frames = b"".join(struct.pack("<h", max(-32767, min(32767, int(round(s * 32767))))) for s in sound)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames)


def headroom():
    loudest = {}
    for _, peak, group in EFFECTS.values():
        loudest[group] = max(loudest.get(group, 0.0), peak)
    return sum(peak * VOICES[group] for group, peak in loudest.items())


def main():
    parser = argparse.ArgumentParser(description="Remake the game's sound effects.")
    parser.add_argument("--out", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets"),
                        help="asset root; sounds go to <out>/sounds/ (default: the project's assets/)")
    parser.add_argument("--check", action="store_true", help="only check that the loudest mix stays below full scale")
    args = parser.parse_args()
    worst = headroom()
    if worst >= 1.0:
        sys.exit("make.py: the loudest mix would reach %.2f of full scale" % worst)
    if args.check:
        print("loudest mix: %.2f of full scale" % worst)
        return
    folder = os.path.join(os.path.abspath(args.out), "sounds")
    os.makedirs(folder, exist_ok=True)
    for name, (make, peak, _) in EFFECTS.items():
        sound = normalise(make(), peak)
        write_wav(os.path.join(folder, name + ".wav"), sound)
        print("%-10s %5.2f s  peak %.3f" % (name, len(sound) / RATE, peak))
    print("%d sounds under %s; loudest mix %.2f of full scale" % (len(EFFECTS), folder, worst))


if __name__ == "__main__":
    main()
