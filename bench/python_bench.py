# Speed of the Python module corvane, in one run, as ratios:
#   - corvane.analyse over 30 s of stereo at 44 100 Hz, hop 1024, against the
#     analysis core's own C++ loop over the same material (analyse_bench's
#     BM_CoreInMemory: the core's framing and alignment over samples in
#     memory), both in CPU time per signal;
#   - 4 threads analysing 4 such signals at once against 1 thread analysing
#     one, in signals per wall second (needs 4 cores), measured in turns with
#     4 processes doing the same (the scaling the GIL allows against none);
#   - corvane.corpus.analyse_files over 40 files of 10 s on a
#     dask.distributed LocalCluster of 4 worker processes against one of 1,
#     in files per wall second (needs python3-distributed).
# On a shared machine the speed of a core drifts by tens of percent within
# seconds and differs between cores, so the first pair runs on one core (the
# C++ program inherits this process's affinity), each pair is measured in
# turns, 7 rounds, and the ratio is of the medians.
# The signal is analyse_bench's: a chord changing every half second over a
# noise floor, a drum-like click every quarter second, stored as 16-bit.
#
# Usage: /usr/bin/python3 bench/python_bench.py BUILD_DIR
#   (the module from BUILD_DIR/python, the C++ loop from BUILD_DIR/bench/analyse_bench;
#   without it, as in a build with CORVANE_BENCH=OFF, that pair is left out)
import concurrent.futures
import json
import math
import multiprocessing
import os
import statistics
import subprocess
import sys
import tempfile
import time

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
sys.path.insert(0, os.path.join(build, "python"))
import numpy as np  # noqa: E402

import corvane  # noqa: E402

RATE, SECONDS, HOP = 44100, 30.0, 1024


def music():
    """analyse_bench's music(), read back from 16-bit as libsndfile does."""
    n = int(SECONDS * RATE)
    # Its noise generator, one step per sample and channel, in order.
    steps = np.empty(2 * n, np.uint32)
    s = 7
    for k in range(2 * n):
        s = (s * 1664525 + 1013904223) & 0xFFFFFFFF
        steps[k] = s
    steps = steps.reshape(n, 2).astype(np.float64)
    i = np.arange(n)
    t = i / RATE
    root = np.array([220.0, 261.63, 196.0, 293.66])[(i // (RATE // 2)) % 4]
    since_beat = i % (RATE // 4)
    x = np.zeros((n, 2))
    for c in range(2):
        v = sum(0.08 / h * np.sin(2 * math.pi * root * (h + 0.5 * (h > 1) * c) * t) for h in range(1, 7))
        v += 0.005 * (np.floor(steps[:, c] / 256) / 8388608.0 - 1.0)
        click = np.floor(steps[:, c] / 512) % 65536 / 32768.0 - 1.0
        v += np.where(since_beat < 200, 0.6 * np.exp(-since_beat / 40.0) * click, 0.0)
        x[:, c] = v
    return (np.round(np.clip(x, -1, 1) * 32767) / 32768).astype(np.float32)


def cpu_seconds(f):
    start = time.process_time()
    f()
    return time.process_time() - start


def wall_seconds(f):
    start = time.perf_counter()
    f()
    return time.perf_counter() - start


def cpp_core_loop():
    """CPU seconds of one signal through the core in C++ (one benchmark run)."""
    tool = os.path.join(build, "bench", "analyse_bench")
    with tempfile.TemporaryDirectory() as tmp:
        report = os.path.join(tmp, "core.json")
        subprocess.run([tool, "--benchmark_filter=BM_CoreInMemory$", "--benchmark_repetitions=1",
                        "--benchmark_min_time=0.3", f"--benchmark_out={report}", "--benchmark_out_format=json"],
                       stdout=subprocess.DEVNULL, check=True)
        with open(report) as f:
            run = json.load(f)["benchmarks"][0]
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[run["time_unit"]]
    return run["cpu_time"] * scale


ROUNDS = 7


def analyse_signal(i):
    """One of the 4 signals analysed (in a worker process, forked with them)."""
    return len(corvane.analyse(SIGNALS[i], RATE, hop=HOP))


SIGNALS = []


def core_pair(x, frames):
    cores = os.sched_getaffinity(0)
    os.sched_setaffinity(0, {max(cores)})
    cpp, py = [], []
    for _ in range(ROUNDS):
        cpp.append(cpp_core_loop())
        py.append(statistics.median(cpu_seconds(lambda: corvane.analyse(x, RATE, hop=HOP)) for _ in range(3)))
    os.sched_setaffinity(0, cores)
    cpp, py = statistics.median(cpp), statistics.median(py)
    print(f"30 s stereo at 44100 Hz, hop {HOP}: {frames} frames; medians of {ROUNDS} rounds taken in turns")
    print(f"  C++ core loop (analyse_bench BM_CoreInMemory): {cpp * 1e3:8.1f} ms CPU, {SECONDS / cpp:6.0f} x real time")
    print(f"  corvane.analyse:                               {py * 1e3:8.1f} ms CPU, {SECONDS / py:6.0f} x real time")
    print(f"  corvane.analyse / C++ core loop: {py / cpp:.3f} (target at most 1.05)")


def threads_and_processes(x, cores):
    SIGNALS[:] = [x.copy() for _ in range(4)]
    one, four, procs = [], [], []
    context = multiprocessing.get_context("fork")  # the workers inherit SIGNALS
    with concurrent.futures.ThreadPoolExecutor(4) as pool, \
            concurrent.futures.ProcessPoolExecutor(4, mp_context=context) as workers:
        def four_threads():
            list(pool.map(analyse_signal, range(4)))

        def four_processes():
            list(workers.map(analyse_signal, range(4)))
        four_threads()
        four_processes()
        for _ in range(ROUNDS):
            one.append(wall_seconds(lambda: analyse_signal(0)))
            four.append(wall_seconds(four_threads))
            procs.append(wall_seconds(four_processes))
    one, four, procs = statistics.median(one), statistics.median(four), statistics.median(procs)
    threads, processes = one * 4 / four, one * 4 / procs
    print(f"threads ({cores} cores here): 1 thread {1 / one:.2f} signals/s, 4 threads {4 / four:.2f} signals/s, "
          f"4 processes {4 / procs:.2f} signals/s")
    print(f"  4 threads / 1 thread: {threads:.2f} x (target at least 3.5 with 4 or more cores)"
          + ("" if cores >= 4 else "; fewer than 4 cores here, not comparable"))
    print(f"  4 processes / 1 thread: {processes:.2f} x; 4 threads / 4 processes: {threads / processes:.2f}")


def cluster_pair(x, cores):
    try:
        import distributed
        import soundfile
    except ImportError as e:
        print(f"LocalCluster: left out ({e}; Debian: python3-distributed python3-soundfile)")
        return
    import corvane.corpus

    n = 40
    rounds = 3
    with tempfile.TemporaryDirectory() as tmp:
        paths = []
        for i in range(n):
            paths.append(os.path.join(tmp, f"take{i:02d}.wav"))
            soundfile.write(paths[-1], np.roll(x[: 10 * RATE], 997 * i, axis=0), RATE, subtype="FLOAT")
        times = {}
        for workers in (1, 4):
            with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                          host="127.0.0.1", dashboard_address=None) as cluster, \
                    distributed.Client(cluster) as client:
                corvane.corpus.analyse_files(paths[:workers], client=client)  # the workers' imports
                runs = []
                for _ in range(rounds):
                    runs.append(wall_seconds(lambda: corvane.corpus.analyse_files(paths, client=client)))
                times[workers] = statistics.median(runs)
    ratio = times[1] / times[4]
    print(f"LocalCluster over {n} files of 10 s: 1 worker {n / times[1]:.1f} files/s, "
          f"4 workers {n / times[4]:.1f} files/s (medians of {rounds})")
    print(f"  4 workers / 1 worker: {ratio:.2f} x (target at least 3 with 4 or more cores)")


def main():
    x = music()
    frames = len(corvane.analyse(x, RATE, hop=HOP))
    cores = len(os.sched_getaffinity(0))
    if os.path.exists(os.path.join(build, "bench", "analyse_bench")):
        core_pair(x, frames)
    else:
        print("C++ core loop: left out (no bench/analyse_bench in the build; configure with CORVANE_BENCH=ON)")
    threads_and_processes(x, cores)
    cluster_pair(x, cores)


if __name__ == "__main__":
    main()
