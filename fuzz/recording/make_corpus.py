#!/usr/bin/env python3
"""Writes the recording reader's seed files: a small good recording of two segments (the first in
two chunks), and one cut inside its last chunk. Run from the project root; needs the zstd program."""
import struct
import subprocess
from pathlib import Path

OUT = Path("fuzz/recording/corpus/recording_fuzz")
PROTOCOL = 4  # the networking layer's version (platform/netcode/protocol.h)


def varint(n):
    out = bytearray()
    while True:
        byte = n & 0x7F
        n >>= 7
        out.append(byte | (0x80 if n else 0))
        if not n:
            return bytes(out)


def chunk(segment, records):
    raw = b"".join(struct.pack("<f", t) + varint(len(m)) + m for t, m in records)
    packed = subprocess.run(["zstd", "-q", "-c", "--check"], input=raw, capture_output=True, check=True).stdout
    return struct.pack("<IfII", segment, records[0][0], len(raw), len(packed)) + packed


header = b"SKIPREC\n" + struct.pack("<IIQQq", 2, PROTOCOL, 1, 0x1234, 1798934400)
good = (header + chunk(0, [(0.0, b"\x02\x01\x07"), (0.5, b"\x05\x03abc")]) + chunk(0, [(10.25, b"\x07\x02\x00\x01")])
        + chunk(1, [(10.0, b"\x02\x01\x07"), (12.0, b"\x07\x02\x00\x01")]))
OUT.mkdir(parents=True, exist_ok=True)
(OUT / "two_segments.skrec").write_bytes(good)
(OUT / "cut.skrec").write_bytes(good[:-3])
