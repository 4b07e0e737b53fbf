"""Many files at once: one summary row per file (or pair) and channel.

analyse_files() and nmr_pairs() read each file with python-soundfile (Debian:
python3-soundfile) and run the model on it; the rows come back as a pandas
DataFrame (python3-pandas). With a dask.distributed Client (python3-distributed)
the files are read and analysed on its workers, which must be able to import
corvane and read the paths; without one, on threads of this process, which run
in parallel because the model releases the interpreter lock. A file that
cannot be read or analysed gives a row whose error names the file and the
cause; the others go on. With output=FOLDER each file's whole result is also
written there as netCDF (xarray with python3-netcdf4), named after the file
(take.flac -> take.flac.nc; for a pair, after the test file).
"""
import concurrent.futures
import os
import threading

import numpy as np

from . import _core
from ._export import need

ANALYSIS_COLUMNS = ["path", "channel", "frames", "mean_pe", "share_short", "error"]
NMR_COLUMNS = ["reference", "test", "channel", "delay", "correlation", "mean_nmr_db", "frames_over_mask",
               "max_nmr_db", "error"]
SHORT = 2  # the block type of a frame judged short


def _read(path):
    soundfile = _need_soundfile()
    if not os.path.isfile(path):  # libsndfile would say only "System error."
        raise FileNotFoundError("no such file" if not os.path.exists(path) else "not a file")
    x, rate = soundfile.read(path, dtype="float32", always_2d=True)
    return x, rate


def _need_soundfile():
    try:
        import soundfile
    except ImportError as e:
        raise ImportError("corvane.corpus reads files with soundfile, which is not installed: on Debian, "
                          "apt-get install python3-soundfile") from e
    return soundfile


def _failure(path, e):
    """What a row says of a file that failed: the file, then the cause."""
    return f"{path}: {type(e).__name__}: {e}"


# Debian's HDF5, under netCDF, is not thread-safe: one write at a time in a
# process (the local threads share it; each Dask worker process has its own).
_netcdf_lock = threading.Lock()


def _write_netcdf(dataset, path):
    with _netcdf_lock:
        dataset.to_netcdf(path)


def _output_path(output, path):
    return os.path.join(output, os.path.basename(path) + ".nc") if output else None


def analyse_file(path, hop=1024, window="hann", output=None):
    """The rows of one file, as analyse_files() gives them (a list of dicts)."""
    try:
        x, rate = _read(path)
        a = _core.analyse(x, rate, hop=hop, window=window)
        if output:
            _write_netcdf(a.to_xarray(), _output_path(output, path))
    except Exception as e:  # noqa: BLE001 - the row carries it, the corpus goes on
        return [dict(path=path, channel=None, frames=None, mean_pe=np.nan, share_short=np.nan,
                     error=_failure(path, e))]
    rows = []
    for c in range(a.channels):
        any_frames = len(a) > 0
        rows.append(dict(path=path, channel=c, frames=len(a),
                         mean_pe=float(a.pe[:, c].mean(dtype=np.float64)) if any_frames else np.nan,
                         share_short=float((a.block_type[:, c] == SHORT).mean()) if any_frames else np.nan,
                         error=None))
    return rows


def nmr_pair(reference, test, hop=1024, window="hann", delay=None, output=None):
    """The rows of one pair, as nmr_pairs() gives them (a list of dicts)."""
    try:
        at = reference
        x, rate = _read(reference)
        at = test
        y, test_rate = _read(test)
        if test_rate != rate:
            raise ValueError(f"{test_rate} Hz against a reference at {rate} Hz; both must have one rate")
        at = reference
        c = _core.nmr(x, y, rate, hop=hop, window=window, delay=delay)
        if output:
            _write_netcdf(c.to_xarray(), _output_path(output, test))
    except Exception as e:  # noqa: BLE001 - the row carries it, the corpus goes on
        return [dict(reference=reference, test=test, channel=None, delay=None, correlation=np.nan,
                     mean_nmr_db=np.nan, frames_over_mask=None, max_nmr_db=np.nan, error=_failure(at, e))]
    over = (c.nmr.max(axis=2) > 0).sum(axis=0) if len(c) else np.zeros(c.channels, np.int64)
    return [dict(reference=reference, test=test, channel=ch, delay=c.delay, correlation=c.correlation,
                 mean_nmr_db=float(c.mean_nmr[ch]), frames_over_mask=int(over[ch]),
                 max_nmr_db=float(c.max_nmr[ch]), error=None) for ch in range(c.channels)]


def _run(client, work, calls):
    """work(*args, **kwargs) for each (args, kwargs) of calls, in order: on the
    client's workers, or on local threads."""
    if client is not None:
        futures = [client.submit(work, *args, pure=False, **kwargs) for args, kwargs in calls]
        return client.gather(futures)
    threads = max(1, min(len(calls), len(os.sched_getaffinity(0))))
    with concurrent.futures.ThreadPoolExecutor(threads) as pool:
        return list(pool.map(lambda call: work(*call[0], **call[1]), calls))


def _prepare_output(output, names):
    if output is None:
        return None
    output = os.fspath(output)
    os.makedirs(output, exist_ok=True)
    seen = {}
    for name in names:
        base = os.path.basename(name)
        if base in seen and seen[base] != name:
            raise ValueError(f"{seen[base]} and {name} would both be written to {base}.nc in {output}")
        seen[base] = name
    return os.path.abspath(output)


def _frame(pd, rows, columns, integers):
    df = pd.DataFrame([r for part in rows for r in part], columns=columns)
    for name in integers:  # None where a file failed
        df[name] = df[name].astype("Int64")
    return df


def analyse_files(paths, client=None, hop=1024, window="hann", output=None):
    """Analyses each file and returns a pandas DataFrame, one row per file and channel.

    Columns: path, channel, frames, mean_pe (the mean perceptual entropy in
    bits), share_short (the share of frames judged short, block type 2) and
    error (None, or for a file that could not be read or analysed one row
    naming the file and the cause). client: a dask.distributed Client whose
    workers do the work, or None for threads here. hop, window: as for
    corvane.analyse(). output: a folder to write each file's Analysis to, as
    netCDF (to_xarray().to_netcdf()).
    """
    pd = need("pandas", "corvane.corpus")
    paths = [os.fspath(p) for p in paths]
    output = _prepare_output(output, paths)
    rows = _run(client, analyse_file, [((p,), dict(hop=hop, window=window, output=output)) for p in paths])
    return _frame(pd, rows, ANALYSIS_COLUMNS, ["channel", "frames"])


def nmr_pairs(pairs, client=None, hop=1024, window="hann", delay=None, output=None):
    """Compares each (reference, test) pair of files; one DataFrame row per pair and channel.

    Columns: reference, test, channel, delay (test sample i + delay is
    reference sample i), correlation, mean_nmr_db, frames_over_mask (frames
    whose largest band NMR exceeds 0 dB), max_nmr_db, and error (None, or for
    a pair that could not be compared one row naming the file and the cause).
    client, hop, window, output: as for analyse_files(); delay: as for
    corvane.nmr(), None to find each pair's.
    """
    pd = need("pandas", "corvane.corpus")
    pairs = [(os.fspath(r), os.fspath(t)) for r, t in pairs]
    output = _prepare_output(output, [t for _, t in pairs])
    rows = _run(client, nmr_pair, [((r, t), dict(hop=hop, window=window, delay=delay, output=output))
                                   for r, t in pairs])
    return _frame(pd, rows, NMR_COLUMNS, ["channel", "delay", "frames_over_mask"])
