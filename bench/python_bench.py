# Speed of the Python module corvane, in one run, as ratios:
#   - corvane.analyse over 30 s of stereo at 44 100 Hz, hop 1024, against the
#     analysis core's own C++ loop over the same material (analyse_bench's
#     BM_CoreInMemory: the core's framing and alignment over samples in
#     memory), both in CPU time per signal;
#   - 4 threads analysing 4 such signals at once against 1 thread analysing
#     one, in signals per wall second (needs 4 cores).
# On a shared machine the speed of a core drifts by tens of percent within
# seconds and differs between cores, so the first pair runs on one core (the
# C++ program inherits this process's affinity), each pair is measured in
# turns, 7 rounds, and the ratio is of the medians.
# The signal is analyse_bench's: a chord changing every half second over a
# noise floor, a drum-like click every quarter second, stored as 16-bit.
#
# Usage: /usr/bin/python3 bench/python_bench.py BUILD_DIR
#   (the module from BUILD_DIR/python, the C++ loop from BUILD_DIR/bench/analyse_bench)
import concurrent.futures
import json
import math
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


def main():
    x = music()
    frames = len(corvane.analyse(x, RATE, hop=HOP))
    cores = os.sched_getaffinity(0)
    os.sched_setaffinity(0, {max(cores)})
    cpp, py = [], []
    for _ in range(ROUNDS):
        cpp.append(cpp_core_loop())
        py.append(statistics.median(cpu_seconds(lambda: corvane.analyse(x, RATE, hop=HOP)) for _ in range(3)))
    cpp, py = statistics.median(cpp), statistics.median(py)
    print(f"30 s stereo at 44100 Hz, hop {HOP}: {frames} frames; medians of {ROUNDS} rounds taken in turns")
    print(f"  C++ core loop (analyse_bench BM_CoreInMemory): {cpp * 1e3:8.1f} ms CPU, {SECONDS / cpp:6.0f} x real time")
    print(f"  corvane.analyse:                               {py * 1e3:8.1f} ms CPU, {SECONDS / py:6.0f} x real time")
    print(f"  corvane.analyse / C++ core loop: {py / cpp:.3f} (target at most 1.05)")

    os.sched_setaffinity(0, cores)
    cores = len(cores)
    signals = [x.copy() for _ in range(4)]
    one, four = [], []
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        def four_at_once():
            list(pool.map(lambda s: corvane.analyse(s, RATE, hop=HOP), signals))
        four_at_once()
        for _ in range(ROUNDS):
            one.append(wall_seconds(lambda: corvane.analyse(signals[0], RATE, hop=HOP)))
            four.append(wall_seconds(four_at_once))
    one, four = statistics.median(one), statistics.median(four)
    scaling = (4 / four) / (1 / one)
    print(f"threads ({cores} cores here): 1 thread {1 / one:.2f} signals/s, 4 threads {4 / four:.2f} signals/s")
    print(f"  4 threads / 1 thread: {scaling:.2f} x (target at least 3.5 with 4 or more cores)"
          + ("" if cores >= 4 else "; fewer than 4 cores here, not comparable"))


if __name__ == "__main__":
    main()
