# Speed of the Python module corvane, in one run, as ratios:
#   - corvane.analyse over 30 s of stereo at 44 100 Hz, hop 1024, against the
#     analysis core's own C++ loop over the same material (analyse_bench's
#     BM_CoreInMemory: the core's framing and alignment over samples in
#     memory), both in CPU time per signal;
#   - 4 threads against 1 thread, in signals per wall second (needs 4
#     cores), measured in turns with 4 processes doing the same (the scaling
#     the GIL allows against none): whole signals through corvane.analyse,
#     and streams through corvane.Analyser in 256-sample blocks; with the
#     threads' share of their calls' time on a CPU (the rest is waiting);
#   - corvane.corpus.analyse_files over 40 files of 10 s on a
#     dask.distributed LocalCluster of 4 worker processes against one of 1,
#     in files per wall second (needs python3-distributed).
# On a shared machine (a virtual machine in particular) the speed of a core
# drifts by tens of percent within seconds and differs between cores: the
# same call took from 70 to over 200 ms of CPU on the cores of the virtual
# machine of docs/python.md's figures. So the first pair runs on one core (the C++
# program inherits this process's affinity); the thread pairs give each
# worker several signals from one queue, so that the round does not wait on
# a lone signal on the slowest core; and every pair is measured in turns,
# 9 rounds (5 for the clusters), and the ratio is of the medians.
# The signal is analyse_bench's: a chord changing every half second over a
# noise floor, a drum-like click every quarter second, stored as 16-bit.
#
# Usage: /usr/bin/python3 bench/python_bench.py BUILD_DIR
#   (the module from BUILD_DIR/python, the C++ loop from BUILD_DIR/bench/analyse_bench;
#   without it, as in a build with CORVANE_BENCH=OFF, that pair is left out)
import concurrent.futures
import contextlib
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


ROUNDS = 9
PER_THREAD = 8  # signals each thread analyses in a round, on average
BLOCK = 256  # samples per Analyser.push in the stream pair


def analyse_signal(i):
    """Signal i of SIGNALS analysed whole; returns the call's wall and CPU seconds."""
    wall, cpu = time.perf_counter(), time.thread_time()
    corvane.analyse(SIGNALS[i % len(SIGNALS)], RATE, hop=HOP)
    return time.perf_counter() - wall, time.thread_time() - cpu


def stream_signal(i):
    """Signal i of SIGNALS pushed through an Analyser in blocks of BLOCK samples."""
    wall, cpu = time.perf_counter(), time.thread_time()
    x = SIGNALS[i % len(SIGNALS)]
    a = corvane.Analyser(RATE, channels=2, hop=HOP)
    for at in range(0, len(x), BLOCK):
        a.push(x[at:at + BLOCK])
    a.flush()
    return time.perf_counter() - wall, time.thread_time() - cpu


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
    """Whole signals and 256-sample streams: 1 thread, 4 threads and 4 processes, in turns.

    Each round, one thread analyses PER_THREAD signals one after another; 4
    threads, and then 4 processes, analyse 4 * PER_THREAD taken from one
    queue (pool.map), so that each does as much on average and a worker on a
    core that is slower just then takes fewer. The 4 signals are separate
    copies: no two concurrent calls read the same array. Besides the wall
    times, the threads' share of their calls' wall time spent on a CPU
    (below 1, the calls wait: for the GIL, or a lock) and the share of the
    round's wall time they spend in calls (below 1, they wait at the end for
    the last signals).
    """
    SIGNALS[:] = [x.copy() for _ in range(4)]
    n = 4 * PER_THREAD
    context = multiprocessing.get_context("fork")  # the workers inherit SIGNALS
    with concurrent.futures.ThreadPoolExecutor(4) as pool, \
            concurrent.futures.ProcessPoolExecutor(4, mp_context=context) as workers:
        for name, task in (("analyse (whole signals)", analyse_signal),
                           (f"Analyser.push ({BLOCK}-sample blocks)", stream_signal)):
            list(pool.map(task, range(4)))
            list(workers.map(task, range(4)))
            one, four, procs, on_cpu, busy = [], [], [], [], []
            for _ in range(ROUNDS):
                one.append(wall_seconds(lambda: [task(i) for i in range(PER_THREAD)]))
                calls = []
                four.append(wall_seconds(lambda: calls.extend(pool.map(task, range(n)))))
                on_cpu.append(sum(c for _, c in calls) / sum(w for w, _ in calls))
                busy.append(sum(w for w, _ in calls) / (4 * four[-1]))
                procs.append(wall_seconds(lambda: list(workers.map(task, range(n)))))
            one, four, procs = (statistics.median(v) for v in (one, four, procs))
            threads, processes = one * 4 / four, one * 4 / procs
            target = " (target at least 3.5 with 4 or more cores)"
            cpu = sorted(c for _, c in calls)
            print(f"{name}, {PER_THREAD} signals per thread, medians of {ROUNDS} rounds taken in turns: "
                  f"1 thread {PER_THREAD / one:.2f} signals/s, 4 threads {n / four:.2f}, 4 processes {n / procs:.2f}")
            print(f"  4 threads / 1 thread: {threads:.2f} x" + (target if task is analyse_signal else "")
                  + ("" if cores >= 4 else "; fewer than 4 cores here, not comparable"))
            print(f"  4 processes / 1 thread: {processes:.2f} x; 4 threads / 4 processes: {threads / processes:.2f}")
            print(f"  the 4 threads on a CPU {statistics.median(on_cpu):.1%} of their calls' wall time, "
                  f"in calls {statistics.median(busy):.1%} of the round's (the rest: the round's end, the last "
                  f"signals still running); a call's CPU time {cpu[0] * 1e3:.0f} to {cpu[-1] * 1e3:.0f} ms "
                  f"(the last round)")


def cluster_pair(x, cores):
    try:
        import distributed
        import soundfile
    except ImportError as e:
        print(f"LocalCluster: left out ({e}; Debian: python3-distributed python3-soundfile)")
        return
    import corvane.corpus

    n = 40
    rounds = 5
    with tempfile.TemporaryDirectory() as tmp:
        paths = []
        for i in range(n):
            paths.append(os.path.join(tmp, f"take{i:02d}.wav"))
            soundfile.write(paths[-1], np.roll(x[: 10 * RATE], 997 * i, axis=0), RATE, subtype="FLOAT")
        # Both clusters up at once, measured in turns.
        with contextlib.ExitStack() as stack:
            clients = {}
            for workers in (1, 4):
                cluster = stack.enter_context(distributed.LocalCluster(
                    n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                    dashboard_address="127.0.0.1:0"))
                clients[workers] = stack.enter_context(distributed.Client(cluster))
                corvane.corpus.analyse_files(paths[:workers], client=clients[workers])  # the workers' imports
            runs = {1: [], 4: []}
            for _ in range(rounds):
                for workers, client in clients.items():
                    runs[workers].append(wall_seconds(lambda: corvane.corpus.analyse_files(paths, client=client)))
            times = {workers: statistics.median(r) for workers, r in runs.items()}
    ratio = times[1] / times[4]
    print(f"LocalCluster over {n} files of 10 s: 1 worker {n / times[1]:.1f} files/s, "
          f"4 workers {n / times[4]:.1f} files/s (medians of {rounds} rounds taken in turns)")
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
