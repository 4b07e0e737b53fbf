# Guards the results that leave the process: Analysis and Comparison pickle
# with every array and field intact (through pickle and through worker
# processes), and export to xarray (a Dataset over frame, channel and band,
# as netCDF too) and to a long pandas DataFrame whose rows hold the same
# values; without pandas or xarray the ImportError names the Debian package.
import concurrent.futures
import multiprocessing
import os
import pickle
import subprocess
import sys

import numpy as np
import pytest

import corvane
from signals import bits, signal

FIELDS = {
    corvane.Analysis: ["frame", "time_s", "block_type", "pe", "energy", "threshold", "rate", "hop", "channels",
                       "window", "replaced", "replaced_first"],
    corvane.Comparison: ["frame", "time_s", "block_type", "pe", "threshold", "noise", "nmr", "mean_nmr",
                         "disturbed_frames", "max_nmr", "max_nmr_frame", "max_nmr_band", "delay", "correlation",
                         "delay_found", "rate", "hop", "channels", "window"],
}


def make(kind, channels, seconds=0.6, rate=32000):
    """A result of the kind, with replaced samples and a delay that are not the defaults."""
    x = signal(seconds, rate, channels, seed=channels).astype(np.float32)
    if kind == "analysis":
        x[700, 0] = np.nan
        return corvane.analyse(x, rate, hop=777, window="blackman")
    if kind == "empty":
        return corvane.analyse(x[:0], rate)
    y = np.roll(x, 5, axis=0) + np.float32(1e-3) * x
    return corvane.nmr(x, y, rate, hop=500, window="hamming")


def same(a, b):
    assert type(a) is type(b) and len(a) == len(b)
    for name in FIELDS[type(a)]:
        x, y = getattr(a, name), getattr(b, name)
        if isinstance(x, np.ndarray):
            assert x.dtype == y.dtype and x.shape == y.shape, name
            as_bits = (lambda v: v.view(np.uint64)) if x.dtype == np.float64 else bits if x.dtype == np.float32 else np.asarray
            assert np.array_equal(as_bits(x), as_bits(y)), name
        else:
            assert x == y, name
    np.testing.assert_array_equal(a.bands.low_hz, b.bands.low_hz)
    assert a.bands.rate == b.bands.rate


RESULTS = [("analysis", 1), ("analysis", 2), ("empty", 2), ("comparison", 1), ("comparison", 2)]


@pytest.mark.parametrize("kind,channels", RESULTS)
def test_pickle_round_trip(kind, channels):
    a = make(kind, channels)
    for protocol in (2, pickle.HIGHEST_PROTOCOL):
        same(a, pickle.loads(pickle.dumps(a, protocol)))


def test_unpickling_a_wrong_state_fails():
    with pytest.raises(RuntimeError, match="a pickled corvane.Analysis of 2 fields"):
        corvane.Analysis.__new__(corvane.Analysis).__setstate__((1, 2))


def made_in_a_worker(kind, channels):
    return make(kind, channels)


def test_results_come_back_from_worker_processes():
    context = multiprocessing.get_context("spawn")  # a fresh interpreter: nothing inherited
    with concurrent.futures.ProcessPoolExecutor(2, mp_context=context) as pool:
        got = list(pool.map(made_in_a_worker, *zip(*RESULTS)))
        assert pool.submit(len, make("analysis", 2)).result() == len(make("analysis", 2))  # and there
    for (kind, channels), a in zip(RESULTS, got):
        same(make(kind, channels), a)


@pytest.mark.parametrize("kind,channels", RESULTS)
def test_to_xarray(kind, channels, tmp_path):
    xr = pytest.importorskip("xarray")
    a = make(kind, channels)
    ds = a.to_xarray()
    nb = len(a.bands)
    assert dict(ds.sizes) == {"frame": len(a), "channel": channels, "band": nb}
    band_values = ["threshold", "noise", "nmr"] if kind == "comparison" else ["energy", "threshold"]
    for name in band_values + ["pe", "block_type"]:
        assert ds[name].dtype == getattr(a, name).dtype, name
        np.testing.assert_array_equal(ds[name].values, getattr(a, name), err_msg=name)
    assert ds["energy" if kind != "comparison" else "nmr"].dims == ("frame", "channel", "band")
    np.testing.assert_array_equal(ds.time_s.values, a.time_s)
    np.testing.assert_array_equal(ds.frame.values, a.frame)
    np.testing.assert_array_equal(ds.low_hz.values, a.bands.low_hz)
    np.testing.assert_array_equal(ds.high_hz.values, a.bands.high_hz)
    assert ds.time_s.dims == ("frame",) and ds.low_hz.dims == ("band",)
    assert (ds.attrs["rate"], ds.attrs["hop"], ds.attrs["window"], ds.attrs["version"]) == \
        (a.rate, a.hop, a.window, corvane.__version__)
    if kind == "comparison":
        assert ds.attrs["delay"] == a.delay == 5
        np.testing.assert_array_equal(ds.mean_nmr.values, a.mean_nmr)

    path = tmp_path / "a.nc"
    ds.to_netcdf(path)
    with xr.open_dataset(path) as back:
        xr.testing.assert_identical(back.load(), ds)


@pytest.mark.parametrize("kind,channels", RESULTS)
def test_to_pandas_one_row_per_frame_channel_and_band(kind, channels):
    pytest.importorskip("pandas")
    a = make(kind, channels)
    df = a.to_pandas()
    n, nb = len(a), len(a.bands)
    band_values = ["threshold", "noise", "nmr"] if kind == "comparison" else ["energy", "threshold"]
    assert list(df.columns) == ["frame", "time_s", "channel", "band"] + band_values + \
        ["pe", "block_type", "low_hz", "high_hz"]
    assert len(df) == n * channels * nb
    if n == 0:
        return
    cells = df.set_index(["frame", "channel", "band"])
    assert cells.index.is_unique
    rng = np.random.default_rng(0)
    for k, c, b in zip(rng.integers(0, n, 20), rng.integers(0, channels, 20), rng.integers(0, nb, 20)):
        row = cells.loc[(a.frame[k], c, b)]
        assert row.time_s == a.time_s[k] and row.low_hz == a.bands.low_hz[b]
        assert row.pe == a.pe[k, c] and row.block_type == a.block_type[k, c]
        for name in band_values:
            assert row[name] == getattr(a, name)[k, c, b], name


@pytest.mark.parametrize("hidden,call,package", [
    ("pandas", "a.to_pandas()", "python3-pandas"),
    ("xarray", "a.to_xarray()", "python3-xarray"),
    ("pandas", "corvane.corpus.analyse_files([])", "python3-pandas"),
    ("xarray", "corvane.nmr(x, x, 44100, delay=0).to_xarray()", "python3-xarray"),
])
def test_without_the_module_the_error_names_the_debian_package(hidden, call, package):
    code = f"""
import sys
sys.modules[{hidden!r}] = None  # as if it were not installed
import numpy as np, corvane
x = np.zeros(4096, np.float32)
a = corvane.analyse(x, 44100)
try:
    {call}
except ImportError as e:
    print(e)
else:
    print("no ImportError")
"""
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=os.environ, check=True)
    assert f"apt-get install {package}" in out.stdout, out.stdout + out.stderr
    assert hidden in out.stdout.split(":")[0]
