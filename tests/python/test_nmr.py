# Guards corvane.nmr and corvane.align against corvane-analyse --reference,
# the oracle: every frame's block type, PE, threshold, noise and NMR bit for
# bit, the delay, the correlation and the summary, for mono and stereo, a
# delay found or given; the delay found is the one put in; refusals raise
# ValueError with the cause; the GIL is free while the comparison runs.
import json
import threading
import time

import numpy as np
import pytest

import corvane
from signals import bits, corvane_analyse, signal, write_wav


class NmrCsv:
    """corvane-analyse --reference's rows as arrays shaped like a Comparison's."""

    def __init__(self, text, channels):
        lines = text.splitlines()
        header = lines[0].split(",")
        bands = sum(1 for h in header if h.startswith("noise_"))
        rows = [line.split(",") for line in lines[1:]]
        frames = len(rows) // channels
        self.frame = np.array([int(r[0]) for r in rows[::channels]], dtype=np.int64)
        self.time_text = [r[1] for r in rows[::channels]]
        self.block_type = np.array([int(r[3]) for r in rows]).reshape(frames, channels)
        values = np.array([[float(v) for v in r[4:]] for r in rows], dtype=np.float64).astype(np.float32)
        values = values.reshape(frames, channels, 1 + 3 * bands)
        self.pe = values[:, :, 0]
        self.threshold = values[:, :, 1:1 + bands]
        self.noise = values[:, :, 1 + bands:1 + 2 * bands]
        self.nmr = values[:, :, 1 + 2 * bands:]


def coded(x, delay, level, seed):
    """x moved later by `delay` samples, plus noise of the given amplitude."""
    rng = np.random.default_rng(seed)
    y = np.concatenate([np.zeros((max(delay, 0), x.shape[1])), x[max(-delay, 0):]])
    return (y + level * rng.uniform(-1, 1, y.shape)).astype(np.float32)


# rate, channels, hop, delay put in, delay option (None: found)
CASES = [
    (44100, 2, 1024, 1105, None),
    (48000, 1, 700, 0, None),
    (32000, 2, 2048, -300, -300),
    (22050, 1, 512, 40, 40),
]


@pytest.mark.parametrize("rate,channels,hop,delay,given", CASES)
def test_equals_corvane_analyse_bit_for_bit(tmp_path, rate, channels, hop, delay, given):
    x = signal(2.0, rate, channels, seed=rate).astype(np.float32)
    y = coded(x, delay, 0.002, rate + 1)
    write_wav(tmp_path / "ref.wav", x, rate)
    write_wav(tmp_path / "test.wav", y, rate)
    options = ["--hop", hop, "--summary", tmp_path / "s.json"] + ([] if given is None else ["--delay", given])
    want = NmrCsv(corvane_analyse(*options, "--reference", tmp_path / "ref.wav", tmp_path / "test.wav"), channels)
    summary = json.loads((tmp_path / "s.json").read_text())
    got = corvane.nmr(x if channels == 2 else x[:, 0], y if channels == 2 else y[:, 0], rate, hop=hop, delay=given)

    assert got.delay == summary["delay"] == delay
    assert got.delay_found == (given is None) == summary["delay_found"]
    assert got.correlation == summary["correlation"]
    assert len(got) == len(want.frame)
    np.testing.assert_array_equal(got.frame, want.frame)
    assert [f"{t:.6f}" for t in got.time_s] == want.time_text
    np.testing.assert_array_equal(got.block_type, want.block_type)
    for name in ("pe", "threshold", "noise", "nmr"):
        a = getattr(got, name)
        assert a.dtype == np.float32 and a.shape == getattr(want, name).shape, name
        assert np.array_equal(bits(a), bits(getattr(want, name))), name
    for c, s in enumerate(summary["per_channel"]):
        assert got.mean_nmr[c] == s["mean_nmr_db"]
        assert got.disturbed_frames[c] == s["disturbed_frames"]
        assert got.max_nmr[c] == np.float32(s["max_nmr_db"])
        assert got.max_nmr_frame[c] == s["max_nmr_frame"] and got.max_nmr_band[c] == s["max_nmr_band"]
    # The threshold and PE are the reference's own analysis.
    alone = corvane.analyse(x, rate, hop=hop)
    assert np.array_equal(bits(got.threshold), bits(alone.threshold))


@pytest.mark.parametrize("delay", [-4410, -1, 0, 1105, 44100])
def test_align_finds_the_delay_put_in(delay):
    x = signal(6.0, 44100, 2, seed=5)
    found, correlation = corvane.align(x, coded(x, delay, 0.001, 9), 44100)
    assert found == delay
    assert 0.99 < correlation <= 1.0


def test_a_signal_against_itself_has_no_noise():
    x = signal(1.0, 48000, 2, seed=3).astype(np.float32)
    got = corvane.nmr(x, x, 48000)
    assert got.delay == 0 and got.correlation == pytest.approx(1.0, abs=1e-12)
    assert not got.noise.any()
    assert (got.nmr == -200).all()
    np.testing.assert_array_equal(got.mean_nmr, [-200, -200])


REFUSALS = [
    (lambda: corvane.nmr(np.zeros((100, 2)), np.zeros(100), 44100), "channel"),
    (lambda: corvane.nmr(np.zeros(0), np.zeros(100), 44100), "reference without samples"),
    (lambda: corvane.nmr(signal(1.0, 44100, 1)[:, 0], np.zeros(44100), 44100), "give delay="),
    (lambda: corvane.nmr(np.zeros(100), np.zeros(100), 44000), "44000"),
    (lambda: corvane.align(np.zeros(100), np.zeros(100), 44000), "44000"),
    (lambda: corvane.nmr(np.zeros(100), np.zeros(100), 44100, window="kaiser"), "kaiser"),
]


@pytest.mark.parametrize("call,words", REFUSALS, ids=[w for _, w in REFUSALS])
def test_refusals(call, words):
    with pytest.raises(ValueError) as e:
        call()
    assert words in str(e.value)


def test_gil_is_free_while_the_comparison_runs():
    x = signal(30.0, 44100, 2, seed=2).astype(np.float32)
    y = coded(x, 0, 0.01, 3)
    span = {}

    def work():
        span["start"] = time.perf_counter()
        corvane.nmr(x, y, 44100)
        span["end"] = time.perf_counter()

    worker = threading.Thread(target=work)
    ticks = []
    worker.start()
    while worker.is_alive():
        ticks.append(time.perf_counter())
    worker.join()
    start, end = span["start"], span["end"]
    quarter = (end - start) / 4
    assert quarter > 0.01, "the call must last long enough to tell"
    inside = [t for t in ticks if start + quarter < t < end - quarter]
    assert len(inside) > 1000, f"{len(inside)} loops of this thread during the middle of the call"
