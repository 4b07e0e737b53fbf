# Guards corvane.corpus: one row per file (or pair) and channel with the
# values corvane.analyse and corvane.nmr give for the same file read with
# python-soundfile, the same on local threads and on a real dask.distributed
# cluster of two worker processes (started and stopped here, on 127.0.0.1);
# a file that cannot be read gives a row naming the file and the cause, and
# the others go on; output= writes each file's whole result as netCDF.
import numpy as np
import pandas as pd
import pytest
import soundfile
import xarray as xr

import corvane
import corvane.corpus
from signals import signal

RATE = 32000


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    d = tmp_path_factory.mktemp("corpus")
    made = {}
    for name, channels, subtype in [("mono.wav", 1, "FLOAT"), ("stereo.flac", 2, "PCM_16"), ("two.wav", 2, "FLOAT")]:
        x = signal(0.8, RATE, channels, seed=channels + len(name))
        soundfile.write(d / name, x, RATE, subtype=subtype)
        made[name] = str(d / name)
        # The coded copy: 37 samples late, with a little noise.
        y, _ = soundfile.read(made[name], dtype="float32", always_2d=True)
        y = np.concatenate([np.zeros((37, channels), np.float32), y]) + np.float32(3e-3) * np.sin(np.arange(len(y) + 37))[:, None]
        coded = "coded-" + name.replace(".flac", ".wav")
        soundfile.write(d / coded, y, RATE, subtype="FLOAT")
        made[coded] = str(d / coded)
    (d / "broken.wav").write_bytes(b"RIFF, but nothing a reader takes")
    made["broken.wav"] = str(d / "broken.wav")
    made["missing.wav"] = str(d / "missing.wav")
    soundfile.write(d / "other-rate.wav", signal(0.5, 48000, 1), 48000, subtype="FLOAT")
    made["other-rate.wav"] = str(d / "other-rate.wav")
    return made


@pytest.fixture(scope="module")
def client():
    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as c:
        yield c


def read(path):
    return soundfile.read(path, dtype="float32", always_2d=True)


def expected_analysis_rows(path, hop):
    x, rate = read(path)
    a = corvane.analyse(x, rate, hop=hop)
    return [(path, c, len(a), a.pe[:, c].astype(np.float64).mean(), (a.block_type[:, c] == 2).mean())
            for c in range(a.channels)]


@pytest.mark.parametrize("where", ["threads", "cluster"])
def test_analyse_files(files, request, where, tmp_path):
    client = request.getfixturevalue("client") if where == "cluster" else None
    good = [files["mono.wav"], files["stereo.flac"], files["two.wav"]]
    paths = [good[0], files["broken.wav"], good[1], files["missing.wav"], good[2]]
    df = corvane.corpus.analyse_files(paths, client=client, hop=700, output=tmp_path / "out")
    assert list(df.columns) == ["path", "channel", "frames", "mean_pe", "share_short", "error"]
    ok = df[df.error.isna()]
    want = [row for p in good for row in expected_analysis_rows(p, 700)]
    assert list(ok.itertuples(index=False, name=None)) == [w + (None,) for w in want]
    assert (ok.share_short > 0).all(), "the signals reach short blocks"
    failed = df[df.error.notna()]
    assert list(failed.path) == [files["broken.wav"], files["missing.wav"]]
    for path, error in zip(failed.path, failed.error):
        assert path in error and len(error) > len(path) + 10, error
    assert failed.channel.isna().all() and failed.mean_pe.isna().all()
    assert list(df.path.drop_duplicates()) == paths, "rows in the order of the paths"

    x, rate = read(good[1])
    with xr.open_dataset(tmp_path / "out" / "stereo.flac.nc") as ds:
        xr.testing.assert_identical(ds.load(), corvane.analyse(x, rate, hop=700).to_xarray())
    assert sorted(p.name for p in (tmp_path / "out").iterdir()) == sorted(p.split("/")[-1] + ".nc" for p in good)


@pytest.mark.parametrize("where", ["threads", "cluster"])
def test_nmr_pairs(files, request, where):
    client = request.getfixturevalue("client") if where == "cluster" else None
    pairs = [(files["mono.wav"], files["coded-mono.wav"]), (files["stereo.flac"], files["missing.wav"]),
             (files["two.wav"], files["coded-two.wav"]), (files["mono.wav"], files["other-rate.wav"]),
             (files["mono.wav"], files["two.wav"])]
    df = corvane.corpus.nmr_pairs(pairs, client=client, hop=512)
    assert list(df.columns) == ["reference", "test", "channel", "delay", "correlation", "mean_nmr_db",
                                "frames_over_mask", "max_nmr_db", "error"]
    ok = df[df.error.isna()]
    want = []
    for reference, test in (pairs[0], pairs[2]):
        c = corvane.nmr(read(reference)[0], read(test)[0], RATE, hop=512)
        for ch in range(c.channels):
            want.append((reference, test, ch, c.delay, c.correlation, c.mean_nmr[ch],
                         int((c.nmr[:, ch, :].max(axis=1) > 0).sum()), float(c.max_nmr[ch]), None))
    assert list(ok.itertuples(index=False, name=None)) == want
    assert (ok.delay == 37).all()
    failed = df[df.error.notna()]
    assert [tuple(p) for p in failed[["reference", "test"]].itertuples(index=False)] == pairs[1:2] + pairs[3:]
    named = [files["missing.wav"], files["other-rate.wav"], files["mono.wav"]]
    causes = ["Error", "48000 Hz", "channel"]
    for error, name, cause in zip(failed.error, named, causes):
        assert name in error and cause in error, error


def test_the_cluster_did_the_work(files, client):
    # The work of a call with a client runs in the workers' processes.
    import os

    df = corvane.corpus.analyse_files([files["mono.wav"]] * 4, client=client)
    assert len(df) == 4 and df.error.isna().all()
    pids = set(client.run(os.getpid).values())
    assert os.getpid() not in pids and len(pids) == 2
    ran = client.run(lambda dask_worker: sum(1 for k in dask_worker.state.log if "analyse_file" in str(k)))
    assert sum(ran.values()) > 0
