#!/usr/bin/env python3
"""Shows what the sound effects look like, to judge them beside listening:

    python3 tools/sound/levels.py [--sounds assets/sounds] [--picture OUT.ppm]

Prints per file the length, peak, RMS, the first and last sample, the steepest step between two
samples (a click shows as a large one), where the energy sits (spectral centroid) and how much lies
above 6 kHz. With --picture it draws each file's waveform over its spectrogram into one PPM image
(rows of 800 x 200 pixels), which `convert OUT.ppm OUT.png` turns into a PNG."""
import argparse
import cmath
import math
import os
import struct
import wave


def read(path):
    with wave.open(path, "rb") as w:
        rate, n = w.getframerate(), w.getnframes()
        data = struct.unpack("<%dh" % n, w.readframes(n))
    return rate, [s / 32767 for s in data]


def fft(x):
    n = len(x)
    if n == 1:
        return x
    even, odd = fft(x[0::2]), fft(x[1::2])
    tw = [cmath.exp(-2j * math.pi * k / n) * odd[k] for k in range(n // 2)]
    return [even[k] + tw[k] for k in range(n // 2)] + [even[k] - tw[k] for k in range(n // 2)]


def spectrum(samples, start, size=512):
    frame = samples[start:start + size] + [0.0] * max(0, start + size - len(samples))
    hann = [0.5 - 0.5 * math.cos(2 * math.pi * i / (size - 1)) for i in range(size)]
    return [abs(c) for c in fft([s * h for s, h in zip(frame, hann)])[:size // 2]]


def figures(rate, s):
    mags = [0.0] * 256
    for start in range(0, len(s), 256):
        for i, m in enumerate(spectrum(s, start)):
            mags[i] += m * m
    total = sum(mags) or 1.0
    centroid = sum(i * rate / 512 * m for i, m in enumerate(mags)) / total
    high = sum(m for i, m in enumerate(mags) if i * rate / 512 > 6000) / total
    step = max(abs(a - b) for a, b in zip(s, s[1:]))
    rms = math.sqrt(sum(v * v for v in s) / len(s))
    return len(s) / rate, max(abs(v) for v in s), rms, s[0], s[-1], step, centroid, high


def draw(rows, path, width=800, height=200):
    pixels = bytearray()
    for rate, s in rows:
        seconds = 1.5
        wave_h, spec_h = height // 2, height - height // 2
        img = [[(20, 23, 36)] * width for _ in range(height)]
        for x in range(width):
            a = int(x / width * seconds * rate)
            b = int((x + 1) / width * seconds * rate)
            part = s[a:b] or [0.0]
            lo, hi = min(part), max(part)
            for y in range(int((0.5 - hi * 2.5) * wave_h), int((0.5 - lo * 2.5) * wave_h) + 1):
                if 0 <= y < wave_h:
                    img[y][x] = (120, 200, 255)
            if a < len(s):
                mags = spectrum(s, a)
                for y in range(spec_h):
                    m = mags[int((spec_h - 1 - y) / spec_h * len(mags))]
                    level = max(0.0, min(1.0, (20 * math.log10(m + 1e-9) + 60) / 60))
                    img[wave_h + y][x] = (int(255 * level), int(180 * level), int(60 * level))
        for line in img:
            for px in line:
                pixels += bytes(px)
    with open(path, "wb") as f:
        f.write(b"P6 %d %d 255\n" % (width, height * len(rows)))
        f.write(pixels)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description="Figures and pictures of the sound effects.")
    parser.add_argument("--sounds", default=os.path.join(here, "..", "..", "assets", "sounds"))
    parser.add_argument("--picture", help="write the waveforms and spectrograms into this PPM file")
    args = parser.parse_args()
    rows = []
    print("%-10s %6s %6s %6s %7s %7s %6s %8s %6s" % ("file", "secs", "peak", "rms", "first", "last", "step",
                                                    "centroid", ">6kHz"))
    for name in sorted(os.listdir(args.sounds)):
        if not name.endswith(".wav"):
            continue
        rate, s = read(os.path.join(args.sounds, name))
        rows.append((rate, s))
        print("%-10s %6.2f %6.3f %6.3f %7.4f %7.4f %6.4f %7.0f %6.3f" % ((name[:-4],) + figures(rate, s)))
    if args.picture:
        draw(rows, args.picture)


if __name__ == "__main__":
    main()
