// A recording's transport in a one-hour stereo file at 96 kHz (the most
// blocks between two model checkpoints): a frame step forward, the worst
// step back (a whole checkpoint spacing of blocks to recompute) near the
// start and near the end of the hour, and a seek back by 10 s, each against
// the 0.2 s a step may take; and the memory the checkpoints of the whole
// hour hold.
//
// The file is written by bench/long_wav at start (sound for its first
// minute, then a hole read as silence).
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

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
        while (playback->position() < playback->frames() - 1) playback->seek_by(FilePlayback::kSeekSeconds);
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
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        h.playback->step(-1);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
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
    double seconds = 0.0;
    int64_t steps = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        h.playback->step(+1);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++steps;
        if (h.playback->position() > 5 * h.spacing) h.playback->seek_to(3 * h.spacing + 17);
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
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        h.playback->seek_by(-FilePlayback::kSeekSeconds);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++steps;
    }
    report(state, seconds, steps);
}

}  // namespace

BENCHMARK(BM_StepForward)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorstStepBackInSound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorstStepBackAtTheEnd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeekBack10s)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
