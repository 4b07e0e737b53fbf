#!/usr/bin/env bash
# Writes the seed corpus of corvane_file_fuzz into tests/fuzz/file_corpus: a
# few tiny sound files (WAV 8-bit, 16-bit and float with NaN, infinities and
# huge values; FLAC; AIFF; and two the core refuses: 3 channels, 44 000 Hz),
# about 6 KB in all. The files are committed; run this (python3, sox) only to
# change them.
set -euo pipefail
cd "$(dirname "$0")"
out=file_corpus
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"
rm -f "$out"/*

python3 - "$out" "$tmp" <<'PY'
import math, struct, sys, wave
out, tmp = sys.argv[1], sys.argv[2]

def pcm(path, rate, channels, width, frames):
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(width)
        w.setframerate(rate)
        data = bytearray()
        for frame in frames:
            for v in frame:
                if width == 1:
                    data += struct.pack("<B", max(0, min(255, int(round(128 + 127 * v)))))
                else:
                    data += struct.pack("<h", max(-32768, min(32767, int(round(32767 * v)))))
        w.writeframes(bytes(data))

def float_wav(path, rate, samples):
    data = b"".join(struct.pack("<f", v) for v in samples)
    fmt = struct.pack("<HHIIHH", 3, 1, rate, rate * 4, 4, 32)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)

# Quiet tone with a click late in the third frame (hop 1024): short blocks.
pcm(f"{out}/click_u8_mono_44100.wav", 44100, 1, 1,
    [(0.9 if 2300 <= i < 2304 else 0.05 * math.sin(i * 0.07),) for i in range(2600)])
pcm(f"{out}/tone_pcm16_stereo_48000.wav", 48000, 2, 2,
    [(0.5 * math.sin(i * 0.05), 0.3 * math.sin(i * 0.13)) for i in range(200)])
float_wav(f"{out}/specials_float_mono_44100.wav", 44100,
          [0.5, -0.5, float("nan"), float("inf"), float("-inf"), 1e30, -1e30, 1e9, -1e9, 1e-40, 0.0, -0.0]
          + [0.25 * math.sin(i * 0.3) for i in range(52)])
pcm(f"{out}/three_channels_48000.wav", 48000, 3, 2, [(0.1, -0.1, 0.2)] * 32)
pcm(f"{out}/rate_44000.wav", 44000, 1, 2, [(0.1 * math.sin(i),) for i in range(32)])
pcm(f"{tmp}/tone_32000.wav", 32000, 1, 2, [(0.6 * math.sin(i * 0.02),) for i in range(600)])
pcm(f"{tmp}/tone_22050_stereo.wav", 22050, 2, 2, [(0.4 * math.sin(i * 0.1), 0.4 * math.cos(i * 0.1)) for i in range(150)])
PY
sox "$tmp/tone_32000.wav" "$out/tone_mono_32000.flac"
sox "$tmp/tone_22050_stereo.wav" "$out/tone_stereo_22050.aiff"
ls -l "$out"
du -cb "$out"/* | tail -n 1
