#!/usr/bin/env python3
"""Writes the tiny seed files of the WAV reader's fuzz target into fuzz/corpus/wav/."""

import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fuzz", "corpus", "wav")


def chunk(cid, body, size=None):
    data = cid + struct.pack("<I", len(body) if size is None else size) + body
    return data + (b"\0" if len(body) % 2 else b"")


def riff(chunks, size=None):
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body) if size is None else size) + body


def fmt(tag, channels, rate, bits, extra=None):
    align = channels * ((bits + 7) // 8)
    body = struct.pack("<HHIIHH", tag, channels, rate, rate * align, align, bits)
    if extra is not None:
        body += struct.pack("<H", len(extra)) + extra
    return chunk(b"fmt ", body)


def ramp(n):
    return bytes((i * 37 + 11) & 0xFF for i in range(n))


# Extensible extra bytes: valid bits, channel mask, then a sub-format whose first two bytes are its tag.
def extensible(valid_bits, subtag):
    return struct.pack("<HI", valid_bits, 3) + struct.pack("<H", subtag) + bytes(14)


SEEDS = {
    "pcm16_stereo.wav": riff([fmt(1, 2, 48000, 16), chunk(b"fact", struct.pack("<I", 0)), chunk(b"data", ramp(16))]),
    "u8_mono_odd.wav": riff([fmt(1, 1, 8000, 8), chunk(b"data", ramp(5))]),
    "s24_extensible.wav": riff([fmt(0xFFFE, 2, 44100, 24, extensible(24, 1)), chunk(b"data", ramp(12))]),
    "f32_mono.wav": riff([fmt(3, 1, 22050, 32, b""), chunk(b"fact", struct.pack("<I", 2)), chunk(b"data", ramp(8))]),
    "data_first_list.wav": riff([chunk(b"data", ramp(8)), chunk(b"LIST", b"INFO" + chunk(b"ICMT", b"abc")),
                                 fmt(1, 2, 32000, 16)]),
    "data_too_long.wav": riff([fmt(1, 1, 8000, 16), chunk(b"data", ramp(6), size=1000)]),
}

os.makedirs(OUT, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)
