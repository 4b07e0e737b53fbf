# Test material for the Python module's tests: signals that reach what the
# results must carry (digital silence, tones, noise, clicks that switch the
# model to short blocks), WAV files written here byte by byte, and
# corvane-analyse's CSV read back into arrays.
import csv
import os
import struct
import subprocess

import numpy as np


def signal(seconds, rate, channels, seed=1):
    """float64 samples (n, channels): 0.1 s of silence (at least two frames),
    then per channel two
    tones, faint noise and a loud click every 0.3 s."""
    n = int(seconds * rate)
    rng = np.random.default_rng(seed)
    t = np.arange(n) / rate
    out = np.zeros((n, channels))
    quiet = max(rate // 10, 4096)
    for c in range(channels):
        x = 0.3 * np.sin(2 * np.pi * 440.0 * (c + 1) * t) + 0.05 * np.sin(2 * np.pi * (3150.0 + 700 * c) * t)
        x += 0.01 * rng.uniform(-1, 1, n)
        x[rng.integers(quiet, n, size=max(1, int(seconds / 0.3)))] = 0.95 - 0.1 * c
        x[:quiet] = 0.0
        out[:, c] = x
    return out


def write_wav(path, samples, rate):
    """samples (n, channels): float32 as IEEE float WAV, int16 as 16-bit PCM."""
    samples = np.ascontiguousarray(samples)
    n, channels = samples.shape
    if samples.dtype == np.float32:
        tag, bits = 3, 32
    elif samples.dtype == np.int16:
        tag, bits = 1, 16
    else:
        raise TypeError(samples.dtype)
    data = samples.astype(samples.dtype.newbyteorder("<")).tobytes()
    block = channels * bits // 8
    fmt = struct.pack("<HHIIHH", tag, channels, rate, rate * block, block, bits)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(data)) + data)


class Csv:
    """corvane-analyse's rows as arrays shaped like corvane.Analysis's."""

    def __init__(self, text, channels):
        rows = list(csv.reader(text.splitlines()))
        header, rows = rows[0], rows[1:]
        bands = sum(1 for h in header if h.startswith("energy_"))
        assert len(rows) % channels == 0
        frames = len(rows) // channels
        self.frame = np.array([int(r[0]) for r in rows[::channels]], dtype=np.int64)
        self.time_text = [r[1] for r in rows[::channels]]
        self.channel = np.array([int(r[2]) for r in rows]).reshape(frames, channels)
        self.block_type = np.array([int(r[3]) for r in rows]).reshape(frames, channels)
        # "%.9g" reads back to the same float: via double, the text lies far
        # closer to the float than to a rounding boundary.
        values = np.array([[float(v) for v in r[4:]] for r in rows], dtype=np.float64).astype(np.float32)
        values = values.reshape(frames, channels, 1 + 2 * bands)
        self.pe = values[:, :, 0]
        self.energy = values[:, :, 1:1 + bands]
        self.threshold = values[:, :, 1 + bands:]


def corvane_analyse(*args):
    """Runs corvane-analyse; returns its standard output."""
    tool = os.environ["CORVANE_ANALYSE"]
    done = subprocess.run([tool, *map(str, args)], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return done.stdout


def bits(a):
    """The bit patterns of a float32 array, for exact comparison (also of
    -0.0 against 0.0 and of NaNs)."""
    a = np.asarray(a)
    assert a.dtype == np.float32
    return a.view(np.uint32)
