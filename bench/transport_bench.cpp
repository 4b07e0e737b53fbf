// A recording's transport in a one-hour stereo file at 96 kHz (the most
// blocks between two model checkpoints): a frame step forward, the worst
// step back (a whole checkpoint spacing of blocks to recompute) near the
// start and near the end of the hour, a seek back by 10 s and a jump from
// the start to 90 % of the hour, each against the 0.2 s a step may take;
// the step at 90 % after a window key (the model recomputed from the start,
// in slices), against the length of the hour it recomputes, with its
// longest slice against the 30 ms a slice may hold the window; and the
// memory the checkpoints of the whole hour hold. Each figure runs the step
// or seek to its end, slices and all.
//
// The file is written by bench/long_wav at start (sound for its first
// minute, then a hole read as silence).
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "app/session.h"
#include "engine/file_playback.h"
#include "soundfile/sound_reader.h"
#include "tests/support/session.h"

namespace {

constexpr int kRate = 96000;
constexpr int kChannels = 2;
constexpr double kSeconds = 3600.0;
constexpr double kSoundSeconds = 60.0;
constexpr double kStepBudget = 0.2;  // seconds a step may take

// bench/long_wav's float WAV: its sine and noise for kSoundSeconds, then a
// hole read as silence, kSeconds in all.
void write_hour(const std::string& path) {
    const pid_t child = fork();
    if (child == 0) {
        execl(CORVANE_LONG_WAV, CORVANE_LONG_WAV, path.c_str(), std::to_string(kRate).c_str(),
              std::to_string(kChannels).c_str(), std::to_string(kSeconds).c_str(),
              std::to_string(kSoundSeconds).c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::abort();
}

// Resident memory of this process, KiB.
long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
    }
    return -1;
}

struct Hour {
    std::string path;
    std::unique_ptr<Session> session;  // started at the file's rate, for its two channels
    FilePlayback* playback = nullptr;  // the session's
    int64_t spacing = 0;
    double checkpointMiB = 0.0;

    Hour() {
        path = (std::getenv("TMPDIR") ? std::string(std::getenv("TMPDIR")) : std::string("/tmp")) +
               "/corvane-transport-bench-" + std::to_string(getpid()) + ".wav";
        write_hour(path);
        session = testsupport::make_session(kRate, kChannels);
        session->playback =
            std::make_unique<FilePlayback>(std::make_unique<SoundReader>(path), path, session->shared, session->live);
        playback = session->playback.get();
        spacing = std::lround(FilePlayback::kCheckpointSeconds * kRate / g_bufferSize);
        // Paused, then through the whole hour once, 10 s at a time, as a user
        // seeking forward would: every checkpoint is made on the way.
        playback->toggle_pause();
        const long before = resident_kib();
        while (playback->position() < playback->frames() - 1) {
            playback->seek_by(FilePlayback::kSeekSeconds);
            playback->finish_seek();
        }
        checkpointMiB = static_cast<double>(resident_kib() - before) / 1024.0;
    }
    ~Hour() {
        playback = nullptr;
        session->stop();
        std::remove(path.c_str());
    }
};

Hour& hour() {
    static Hour h;
    return h;
}

// Runs the step or seek begun by `begin` to its end, slice by slice as the
// idle callback would; returns its seconds, and the longest call's in
// `longest`.
template <typename Begin>
double run_to_end(FilePlayback& playback, Begin begin, double* longest = nullptr) {
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    begin();
    double slice = std::chrono::duration<double>(Clock::now() - t0).count();
    while (playback.seeking()) {
        const auto s0 = Clock::now();
        playback.poll();
        slice = std::max(slice, std::chrono::duration<double>(Clock::now() - s0).count());
    }
    if (longest != nullptr) *longest = std::max(*longest, slice);
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void report(benchmark::State& state, double seconds, int64_t steps) {
    const double each = seconds / static_cast<double>(steps);
    state.counters["of_budget"] = each / kStepBudget;
    state.counters["hour_checkpoints_MiB"] = hour().checkpointMiB;
}

// A step back from the frame after a checkpoint's spacing: the model goes
// back to the checkpoint before and recomputes `spacing` blocks.
void worst_step_back(benchmark::State& state, int64_t checkpoint) {
    Hour& h = hour();
    const int64_t from = (checkpoint + 1) * h.spacing - 1;
    double seconds = 0.0;
    int64_t steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        h.playback->seek_to(from);
        h.playback->finish_seek();
        state.ResumeTiming();
        seconds += run_to_end(*h.playback, [&] { h.playback->step(-1); });
        ++steps;
    }
    report(state, seconds, steps);
}

void BM_WorstStepBackInSound(benchmark::State& state) { worst_step_back(state, 4); }
void BM_WorstStepBackAtTheEnd(benchmark::State& state) {
    worst_step_back(state, hour().playback->frames() / hour().spacing - 2);
}

void BM_StepForward(benchmark::State& state) {
    Hour& h = hour();
    h.playback->seek_to(3 * h.spacing + 17);
    h.playback->finish_seek();
    double seconds = 0.0;
    int64_t steps = 0;
    for (auto _ : state) {
        seconds += run_to_end(*h.playback, [&] { h.playback->step(+1); });
        ++steps;
        if (h.playback->position() > 5 * h.spacing) {
            h.playback->seek_to(3 * h.spacing + 17);
            h.playback->finish_seek();
        }
    }
    report(state, seconds, steps);
}

void BM_SeekBack10s(benchmark::State& state) {
    Hour& h = hour();
    double seconds = 0.0;
    int64_t steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        h.playback->seek_to(5 * h.spacing + 200);
        h.playback->finish_seek();
        state.ResumeTiming();
        seconds += run_to_end(*h.playback, [&] { h.playback->seek_by(-FilePlayback::kSeekSeconds); });
        ++steps;
    }
    report(state, seconds, steps);
}

// From the start to 90 % of the hour: from the checkpoint before it.
void BM_JumpTo90Percent(benchmark::State& state) {
    Hour& h = hour();
    const int64_t goal = h.playback->frames() * 9 / 10;
    double seconds = 0.0;
    int64_t steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        h.playback->seek_to(0);
        h.playback->finish_seek();
        state.ResumeTiming();
        seconds += run_to_end(*h.playback, [&] { h.playback->seek_to(goal); });
        ++steps;
    }
    report(state, seconds, steps);
}

// A window key at 90 % of the hour, then a step: the model recomputed from
// the file's start under the new window, in slices. Its time against the
// 3240 s of sound it recomputes, and the longest slice against the 30 ms a
// slice may take. The windows alternate, so that each step starts afresh.
void BM_StepAt90PercentAfterAWindowKey(benchmark::State& state) {
    Hour& h = hour();
    h.playback->seek_to(h.playback->frames() * 9 / 10);
    h.playback->finish_seek();
    double seconds = 0.0, longest = 0.0;
    int64_t steps = 0;
    for (auto _ : state) {
        const WindowType window = steps % 2 == 0 ? kWindowHamming : kWindowHann;
        h.playback->window_changed();
        h.session->live.set_window(window);
        seconds += run_to_end(
            *h.playback, [&] { h.playback->step(+1); }, &longest);
        ++steps;
    }
    const double each = seconds / static_cast<double>(steps);
    state.counters["of_sound"] = each / (0.9 * kSeconds);
    state.counters["longest_slice_of_30ms"] = longest / FilePlayback::kSliceSeconds;
    state.counters["seconds"] = each;
}

}  // namespace

BENCHMARK(BM_StepForward)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorstStepBackInSound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorstStepBackAtTheEnd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeekBack10s)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JumpTo90Percent)->Unit(benchmark::kMillisecond);
// Last: it changes the model's window, and with it the checkpoints.
BENCHMARK(BM_StepAt90PercentAfterAWindowKey)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_MAIN();
