#!/usr/bin/python3
"""Makes docs/python-smr.png, the picture of docs/python.md's
example: the signal-to-mask ratio of every long band over time, with the
perceptual entropy beneath it and the frames the model makes short marked,
over the test signal of scripts/vamp_signal.py (a chord, white noise, a tone
with clicks, a sweep).

Usage: PYTHONPATH=build/python /usr/bin/python3 scripts/python_picture.py [OUT.png] [SOUND_FILE]
Needs the built module, python3-soundfile and python3-matplotlib."""
import os
import subprocess
import sys
import tempfile

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import soundfile  # noqa: E402

import corvane  # noqa: E402


def picture(sound, out):
    # --- docs/python.md's example from here ---
    x, rate = soundfile.read(sound, dtype="float32")
    a = corvane.analyse(x, rate)  # hop 1024, Hann window
    energy, threshold = a.energy[:, 0, :], a.threshold[:, 0, :]  # channel 0
    with np.errstate(divide="ignore", invalid="ignore"):
        smr = np.clip(10 * np.log10(energy / threshold), 0, 60)
    smr[energy == 0] = 0

    fig, (top, bottom) = plt.subplots(2, 1, sharex=True, figsize=(10, 6), layout="constrained",
                                      gridspec_kw={"height_ratios": [3, 1]})
    edges = np.append(a.bands.low_hz, a.bands.high_hz[-1])
    edges[0] = 20  # the lowest band starts at 0 Hz; a log axis starts above
    times = np.append(a.time_s, a.time_s[-1] + a.hop / rate)
    mesh = top.pcolormesh(times, edges, smr.T, cmap="magma", vmin=0, vmax=60)
    top.set_yscale("log")
    top.set_ylabel("band (Hz)")
    fig.colorbar(mesh, ax=[top, bottom], label="SMR (dB)", shrink=0.75, anchor=(0, 1))
    bottom.plot(a.time_s, a.pe[:, 0], color="goldenrod", label="PE")
    short = a.block_type[:, 0] == 2
    bottom.plot(a.time_s[short], a.pe[short, 0], "|", color="tab:blue", label="short block")
    bottom.set_ylabel("PE (bits)")
    bottom.set_xlabel("time (s)")
    bottom.legend(loc="upper left")
    fig.savefig(out, dpi=100)
    # --- to here ---


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "docs/python-smr.png"
    if len(sys.argv) > 2:
        picture(sys.argv[2], out)
        return
    with tempfile.TemporaryDirectory() as tmp:
        sound = os.path.join(tmp, "signal.wav")
        here = os.path.dirname(os.path.abspath(__file__))
        subprocess.run([sys.executable, os.path.join(here, "vamp_signal.py"), sound], check=True)
        picture(sound, out)
    print(f"saved {out}")


if __name__ == "__main__":
    main()
