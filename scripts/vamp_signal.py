#!/usr/bin/env python3
"""Writes the test signal of docs/vamp-sonic-visualiser.png: 6 s, mono,
44 100 Hz, 16-bit WAV. 0-2 s a sustained A major chord (three tones with two
harmonics each), 2-3 s white noise, 3-4.5 s a 1 kHz tone with a click every
0.12 s, 4.5-6 s an exponential sweep from 200 Hz to 8 kHz.

Usage: vamp_signal.py OUT.wav"""
import math
import random
import struct
import sys
import wave

RATE = 44100


def sample(t, rng):
    if t < 2.0:
        return sum(0.12 / h * math.sin(2 * math.pi * f * h * t)
                   for f in (220.0, 277.18, 329.63) for h in (1, 2, 3))
    if t < 3.0:
        return 0.15 * (2 * rng.random() - 1)
    if t < 4.5:
        return 0.2 * math.sin(2 * math.pi * 1000.0 * t)
    u, f0, f1, span = t - 4.5, 200.0, 8000.0, 1.5
    k = math.log(f1 / f0) / span
    return 0.3 * math.sin(2 * math.pi * f0 * (math.exp(k * u) - 1) / k)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    rng = random.Random(1)
    x = [sample(i / RATE, rng) for i in range(6 * RATE)]
    for c in range(12):  # decaying alternating clicks, 60 samples each
        s = int(RATE * (3.1 + 0.12 * c))
        for j in range(60):
            x[s + j] += 0.9 * math.exp(-j / 12) * (1 if j % 2 == 0 else -1)
    with wave.open(sys.argv[1], "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", max(-32767, min(32767, round(v * 32767))))
                               for v in x))


if __name__ == "__main__":
    main()
