# Guards the Python module corvane against corvane-analyse, the oracle: every
# frame's block type, PE, band energies and thresholds bit for bit, and its
# times and band table, for mono and stereo, several rates, hops and windows,
# float32, float64 and int16 input in any memory layout; streaming with
# Analyser in blocks of any size gives the same frames in bounded memory,
# and one Analyser shared by two threads hands out every frame once;
# samples the model cannot take are analysed as 0 and counted; refusals
# raise the documented exceptions with the core's words; the GIL is
# free while the model runs; the type stub names what the module has.
import ast
import os
import pathlib
import resource
import threading
import time

import numpy as np
import pytest

import corvane
from signals import Csv, bits, corvane_analyse, signal, write_wav


def expect_same(a, want, channels):
    """An Analysis against corvane-analyse's CSV of the same samples."""
    assert len(a) == len(want.frame)
    assert a.channels == channels
    np.testing.assert_array_equal(a.frame, want.frame)
    assert [f"{t:.6f}" for t in a.time_s] == want.time_text
    assert a.block_type.dtype == np.int8
    np.testing.assert_array_equal(a.block_type, want.block_type)
    for name in ("pe", "energy", "threshold"):
        got = getattr(a, name)
        assert got.dtype == np.float32, name
        assert got.shape == getattr(want, name).shape, name
        assert np.array_equal(bits(got), bits(getattr(want, name))), name


# rate, channels, hop, window, seconds, what reaches the module: the float32
# samples as they are in the file, or another form of the same samples.
CASES = [
    (44100, 1, 1024, "hann", 1.2, "float32"),
    (48000, 2, 700, "hamming", 1.0, "float32"),
    (8000, 1, 2048, "blackman", 2.5, "float64"),
    (32000, 2, 441, "rectangular", 0.7, "fortran"),
    (22050, 1, 37, "hann", 0.3, "reversed"),
    (96000, 2, 1024, "blackman", 0.6, "big-endian"),
    (44100, 2, 1024, "hann", 1.0, "int16"),
    (11025, 1, 1500, "hamming", 2.0, "int16"),
]


@pytest.mark.parametrize("rate,channels,hop,window,seconds,form", CASES)
def test_equals_corvane_analyse_bit_for_bit(tmp_path, rate, channels, hop, window, seconds, form):
    x = signal(seconds, rate, channels, seed=rate + channels)
    if form == "int16":
        stored = np.round(np.clip(x, -1, 1 - 2**-15) * 32768).astype(np.int16)
        given = stored
    else:
        stored = x.astype(np.float32)
        given = {
            "float32": stored,
            "float64": x,  # rounded to float32 as the file holds it
            "fortran": np.asfortranarray(stored),
            "reversed": stored[::-1].copy()[::-1],
            "big-endian": stored.astype(">f4"),
        }[form]
    wav = tmp_path / "x.wav"
    write_wav(wav, stored, rate)
    want = Csv(corvane_analyse("--hop", hop, "--window", window, wav), channels)
    assert (want.block_type == 2).any(), "the signal must reach short blocks"
    assert (want.energy == 0).any(), "the signal must reach empty bands"

    if channels == 1 and form == "float32":
        given = given[:, 0]  # mono as python-soundfile gives it
    a = corvane.analyse(given, rate, hop=hop, window=window)
    expect_same(a, want, channels)
    assert (a.rate, a.hop, a.window) == (rate, hop, window)
    assert len(a.bands) == a.energy.shape[2]


@pytest.mark.parametrize("rate", corvane.RATES)
def test_band_table_equals_corvane_analyse(rate):
    rows = [r.split(",") for r in corvane_analyse("--bands", rate).splitlines()[1:]]
    t = corvane.bands(rate)
    assert t.rate == rate and len(t) == len(rows)
    np.testing.assert_array_equal(t.first_line, [int(r[1]) for r in rows])
    np.testing.assert_array_equal(t.last_line, [int(r[2]) for r in rows])
    np.testing.assert_array_equal(t.low_hz, [float(r[3]) for r in rows])
    np.testing.assert_array_equal(t.high_hz, [float(r[4]) for r in rows])
    assert t.first_line.dtype == np.int32 and t.low_hz.dtype == np.float64


def test_rates_and_version_are_the_tools():
    assert corvane.RATES == (96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000)
    assert corvane_analyse("--version").strip() == f"corvane-analyse {corvane.__version__}"


@pytest.mark.parametrize("channels", [1, 2])
def test_analyser_in_any_blocks_equals_analyse(channels):
    x = signal(1.5, 44100, channels, seed=5).astype(np.float32)
    whole = corvane.analyse(x, 44100, hop=600, window="hamming")
    s = corvane.Analyser(44100, channels=channels, hop=600, window="hamming")
    assert (s.rate, s.channels, s.hop, s.window, len(s.bands)) == (44100, channels, 600, "hamming", 49)
    sizes = [1, 7, 2047, 2048, 2049, 600, 0, 5000, 3]
    for run in range(2):  # after flush the same stream again, from frame 0
        parts, at, i = [], 0, 0
        while at < len(x):
            n = sizes[i % len(sizes)]
            parts.append(s.push(x[at:at + n] if channels == 2 else x[at:at + n, 0]))
            at += n
            i += 1
        parts.append(s.flush())
        assert all(p.channels == channels and p.bands.rate == 44100 for p in parts)
        for name in ("frame", "time_s", "block_type", "pe", "energy", "threshold"):
            got = np.concatenate([getattr(p, name) for p in parts])
            np.testing.assert_array_equal(got, getattr(whole, name), err_msg=f"{name}, run {run}")
        assert len(parts[0]) == 0  # one sample completes no frame


def test_analyser_shared_by_threads_hands_out_every_frame_once():
    # Two threads push 100-sample blocks into one Analyser: most pushes
    # complete no frame, some find the other thread at the framer. Between
    # them they get every frame of the interleaved stream exactly once, each
    # push its own frames in order.
    s = corvane.Analyser(44100, hop=300)
    block = np.zeros(100, np.float32)
    got = [[], []]
    def pusher(k):
        for _ in range(8000):
            got[k].append(s.push(block).frame)
    threads = [threading.Thread(target=pusher, args=(k,)) for k in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    last = s.flush().frame
    frames = np.concatenate([f for k in range(2) for f in got[k]] + [last])
    assert sorted(frames.tolist()) == list(range(-(-16000 * 100 // 300)))
    assert all((np.diff(f) == 1).all() for k in range(2) for f in got[k])


def address_sanitizer_loaded():
    with open("/proc/self/maps") as maps:
        return "libasan" in maps.read()


def test_analyser_memory_stays_bounded():
    # Four minutes pushed in 1024-sample blocks: results retained per frame
    # (about 400 bytes each, 10 000 frames) would grow the process by 4 MB.
    if address_sanitizer_loaded():
        pytest.skip("AddressSanitizer holds freed memory in quarantine, so the peak grows anyway")
    rate, block = 44100, 1024
    x = (0.1 * np.sin(np.arange(block) * 0.05)).astype(np.float32)
    s = corvane.Analyser(rate)
    def push(seconds):
        frames = 0
        for _ in range(seconds * rate // block):
            frames += len(s.push(x))
        return frames
    push(20)
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    frames = push(240)
    grown_kb = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before
    assert frames == 240 * rate // block
    assert grown_kb < 1024, f"{grown_kb} kB more after {frames} frames"


@pytest.mark.parametrize("channels", [1, 2])
def test_empty_signal_gives_zero_frames(channels):
    x = np.zeros((0, channels), np.float32)
    for a in (corvane.analyse(x, 48000), corvane.Analyser(48000, channels).push(x),
              corvane.Analyser(48000, channels).flush()):
        assert len(a) == 0
        assert a.energy.shape == (0, channels, 49) and a.pe.shape == (0, channels)
        assert a.block_type.shape == (0, channels) and a.time_s.shape == (0,)


def test_layouts_of_the_same_samples_agree():
    x = signal(0.8, 44100, 2, seed=9).astype(np.float32)
    want = corvane.analyse(x, 44100)
    wide = np.zeros((len(x), 5), np.float32)
    wide[:, 1], wide[:, 3] = x[:, 0], x[:, 1]
    for given in (wide[:, 1::2], np.asfortranarray(x), x.astype(np.float64), x.tolist()):
        got = corvane.analyse(given, 44100)
        assert np.array_equal(bits(got.energy), bits(want.energy))
        assert np.array_equal(got.block_type, want.block_type)
    mono = corvane.analyse(x[:, :1], 44100)  # (n, 1) is mono
    assert np.array_equal(bits(mono.pe), bits(corvane.analyse(x[:, 0].copy(), 44100).pe))


@pytest.mark.parametrize("channels", [1, 2])
def test_samples_the_model_cannot_take_are_analysed_as_zero(tmp_path, channels):
    # NaN, both infinities and magnitudes of 2**31 and more, also in the
    # zero-padded last frame: the results are finite, those of the signal
    # with 0 in their place, the same as corvane-analyse's on the same file,
    # and every such sample is counted once.
    x = signal(1.0, 48000, channels, seed=11).astype(np.float32)
    bad = {(100, 0): np.nan, (20000, 0): np.inf, (20001, 0): -np.inf, (30000, 0): 2.0**31,
           (len(x) - 1, 0): np.float32(-3e38), (12345, channels - 1): np.nan}
    for (i, c), v in bad.items():
        x[i, c] = v
    zeroed = x.copy()
    zeroed[~(np.abs(zeroed) < 2.0**31)] = 0
    a = corvane.analyse(x, 48000, hop=500)
    want = corvane.analyse(zeroed, 48000, hop=500)
    for name in ("pe", "energy", "threshold"):
        assert np.isfinite(getattr(a, name)).all(), name
        assert np.array_equal(bits(getattr(a, name)), bits(getattr(want, name))), name
    np.testing.assert_array_equal(a.block_type, want.block_type)
    assert (a.replaced, a.replaced_first) == (len(bad), 100)
    assert (want.replaced, want.replaced_first) == (0, -1)

    wav = tmp_path / "bad.wav"
    write_wav(wav, x, 48000)
    expect_same(a, Csv(corvane_analyse("--hop", 500, wav), channels), channels)

    s = corvane.Analyser(48000, channels, hop=500)
    pushed = [s.push(x[i:i + 7000]) for i in range(0, len(x), 7000)]
    last = s.flush()
    assert last.replaced == len(bad) and last.replaced_first == 100
    assert all(p.replaced <= q.replaced for p, q in zip(pushed, pushed[1:]))
    assert np.array_equal(bits(np.concatenate([p.energy for p in pushed + [last]])), bits(a.energy))
    assert s.push(x[:10]).replaced == 0  # after flush, a new stream
    # Every push, also one that completes no frame, reports the replaced
    # samples of the frames analysed so far: after n samples those before
    # the end of frame (n - 2048) // 500, the last whose samples are all in.
    s.flush()
    for n in range(100, len(x) + 1, 100):
        got = s.push(x[n - 100:n])
        end = (n - 2048) // 500 * 500 + 2048 if n >= 2048 else 0
        inside = sorted(i for i, _ in bad if i < end)
        assert (got.replaced, got.replaced_first) == (len(inside), inside[0] if inside else -1), n
    assert s.flush().replaced == len(bad)


def test_int32_is_scaled_like_libsndfile():
    x = signal(0.5, 44100, 1, seed=3)[:, 0]
    as_int = np.round(x * 2**31 * 0.999).astype(np.int32)
    as_float = (as_int.astype(np.float32) * np.float32(2.0**-31))
    a, b = corvane.analyse(as_int, 44100), corvane.analyse(as_float, 44100)
    assert np.array_equal(bits(a.threshold), bits(b.threshold))


X = np.zeros(4096, np.float32)

REFUSALS = [
    (lambda: corvane.analyse(X, 44000), ValueError,
     "sampling rate 44000 Hz is not supported; supported rates (Hz): 96000, 88200, 64000"),
    (lambda: corvane.bands(44000), ValueError, "sampling rate 44000 Hz is not supported"),
    (lambda: corvane.Analyser(50000), ValueError, "sampling rate 50000 Hz is not supported"),
    (lambda: corvane.analyse(np.zeros((10, 3), np.float32), 44100), ValueError,
     "3 channels; the model analyses 1 or 2"),
    (lambda: corvane.analyse(np.zeros((10, 0), np.float32), 44100), ValueError, "0 channels"),
    (lambda: corvane.Analyser(44100, channels=3), ValueError, "3 channels; the model analyses 1 or 2"),
    (lambda: corvane.analyse(X, 44100, hop=0), ValueError, "hop of 0 samples; it must be 1 to 2048"),
    (lambda: corvane.Analyser(44100, hop=2049), ValueError, "hop of 2049 samples; it must be 1 to 2048"),
    (lambda: corvane.analyse(X, 44100, window="kaiser"), ValueError,
     "window 'kaiser': the window is hann, hamming, blackman or rectangular"),
    (lambda: corvane.Analyser(44100, 2).push(X), ValueError, "a block of 1 channel; this Analyser takes 2"),
    (lambda: corvane.Analyser(44100).push(np.zeros((8, 2), np.float32)), ValueError,
     "a block of 2 channels; this Analyser takes 1"),
    (lambda: corvane.analyse(X.astype(np.int64), 44100), TypeError, "samples of dtype int64: give float32"),
    (lambda: corvane.analyse(X.astype(np.uint8), 44100), TypeError, "x / 2.0**(bits - 1)"),
    (lambda: corvane.analyse(X.astype(np.complex64), 44100), TypeError, "samples of dtype complex64"),
    (lambda: corvane.analyse(np.zeros((4, 2, 2), np.float32), 44100), TypeError,
     "samples of shape (4, 2, 2): give an array of shape (n,) for mono or (n, channels)"),
    (lambda: corvane.Analyser(44100).push(np.float32(0)), TypeError, "samples of shape ()"),
    (lambda: corvane.analyse(X, 44100.0), TypeError,
     "rate 44100.0 of type float: give the sampling rate in Hz as an int, e.g. 44100"),
    (lambda: corvane.Analyser(48000.0), TypeError, "rate 48000.0 of type float"),
    (lambda: corvane.nmr(X, X, 44100.0), TypeError, "rate 44100.0 of type float"),
    (lambda: corvane.align(X, X, "44100"), TypeError, "rate '44100' of type str"),
    (lambda: corvane.bands(44100.5), TypeError, "rate 44100.5 of type float"),
]


@pytest.mark.parametrize("call,error,words", REFUSALS, ids=[w[:40] for _, _, w in REFUSALS])
def test_refusals(call, error, words):
    with pytest.raises(error) as e:
        call()
    assert words in str(e.value)
    assert "array(" not in str(e.value) and "incompatible function arguments" not in str(e.value)


def test_rate_may_be_a_numpy_integer():
    assert len(corvane.analyse(X, np.int64(44100))) == len(corvane.analyse(X, 44100))


@pytest.mark.parametrize("pushed", [4096, 1, 0])
def test_a_second_flush_gives_no_frame(pushed):
    s = corvane.Analyser(44100)
    s.push(np.zeros(pushed, np.float32))
    assert len(s.flush()) == (1 if pushed else 0) + (pushed > 1024)
    assert len(s.flush()) == 0 and len(s.flush()) == 0
    s.push(np.zeros(4096, np.float32))  # and the next stream is whole again
    assert len(s.flush()) == 2


def test_help_example_runs(tmp_path, monkeypatch):
    # The example in help(corvane), run as it stands on a file of its name.
    soundfile = pytest.importorskip("soundfile")
    doc = corvane.__doc__
    code = "\n".join(line[4:] for line in doc.splitlines() if line.startswith("    "))
    assert "corvane.analyse" in code
    monkeypatch.chdir(tmp_path)
    soundfile.write("take1.flac", signal(0.5, 44100, 2, seed=4), 44100)
    scope = {}
    with np.errstate(divide="ignore"):
        exec(code, scope)
    assert scope["smr_db"].shape == scope["a"].energy.shape


def test_gil_is_free_while_the_model_runs():
    # While another thread is inside analyse(), this one keeps running
    # Python code: its loop counts in the middle half of the call, well away
    # from the moments the worker itself holds the GIL around the call.
    x = signal(60.0, 44100, 2, seed=2).astype(np.float32)
    span = {}
    def work():
        span["start"] = time.perf_counter()
        corvane.analyse(x, 44100)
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


def test_stub_names_what_the_module_has():
    stub = ast.parse((pathlib.Path(corvane.__file__).parent / "__init__.pyi").read_text())
    top, members = set(), {}
    for node in stub.body:
        if isinstance(node, ast.ImportFrom) and node.module is None:  # from . import corpus as corpus
            top.update(alias.asname for alias in node.names)
        elif isinstance(node, ast.ClassDef):
            top.add(node.name)
            members[node.name] = {n.name for n in node.body if isinstance(n, ast.FunctionDef)}
        elif isinstance(node, ast.FunctionDef):
            top.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            top.add(node.target.id)
    public = {n for n in dir(corvane) if not n.startswith("_")} | {"__version__"}
    assert top - {"Window", "Samples"} == public
    for cls, names in members.items():
        have = {n for n in dir(getattr(corvane, cls)) if not n.startswith("_")}
        assert names - {"__init__", "__len__"} == have, cls
    for obj in [corvane, corvane.analyse, corvane.bands, corvane.Analyser.push, corvane.Analyser.flush,
                corvane.Analyser, corvane.Analysis, corvane.BandTable]:
        assert obj.__doc__ and len(obj.__doc__) > 60, obj
