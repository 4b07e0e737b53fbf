// A recording's transport in a one-hour stereo file at 96 kHz (the most
// blocks between two model checkpoints): a frame step forward, the worst
// step back (a whole checkpoint spacing of blocks to recompute) near the
// start and near the end of the hour, and a seek back by 10 s, each against
// the 0.2 s a step may take; and the memory the checkpoints of the whole
// hour hold.
//
// The file is bench/long_wav's kind of WAV (sound for its first minute, then
// a hole read as silence), written by the program itself at start.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/file_playback.h"
#include "app/globals.h"
#include "app/live_analysis.h"
#include "cli/sound_reader.h"

namespace {

constexpr int kRate = 96000;
constexpr int kChannels = 2;
constexpr double kSeconds = 3600.0;
constexpr double kSoundSeconds = 60.0;
constexpr double kStepBudget = 0.2;  // seconds a step may take

void put32(std::ofstream& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.put(static_cast<char>(v >> (8 * i)));
}
void put16(std::ofstream& out, uint16_t v) {
    out.put(static_cast<char>(v));
    out.put(static_cast<char>(v >> 8));
}

// A float WAV: a 1 kHz tone with noise for kSoundSeconds, a hole after.
void write_hour(const std::string& path) {
    const uint64_t frames = static_cast<uint64_t>(kSeconds * kRate);
    const uint32_t bytes = static_cast<uint32_t>(frames * kChannels * 4);
    std::ofstream out(path, std::ios::binary);
    out.write("RIFF", 4);
    put32(out, 36 + bytes);
    out.write("WAVEfmt ", 8);
    put32(out, 16);
    put16(out, 3);
    put16(out, kChannels);
    put32(out, kRate);
    put32(out, kRate * kChannels * 4);
    put16(out, kChannels * 4);
    put16(out, 32);
    out.write("data", 4);
    put32(out, bytes);
    uint32_t r = 1;
    for (uint64_t i = 0; i < static_cast<uint64_t>(kSoundSeconds * kRate); ++i) {
        for (int c = 0; c < kChannels; ++c) {
            r = r * 1664525u + 1013904223u;
            const float s = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(i) / kRate) +
                                               0.1 * (static_cast<double>(r >> 8) / 8388608.0 - 1.0));
            out.write(reinterpret_cast<const char*>(&s), 4);
        }
    }
    out.close();
    if (truncate(path.c_str(), static_cast<off_t>(44 + static_cast<uint64_t>(bytes))) != 0) std::abort();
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
    std::unique_ptr<FilePlayback> playback;
    int64_t spacing = 0;
    double checkpointMiB = 0.0;

    Hour() {
        path = (std::getenv("TMPDIR") ? std::string(std::getenv("TMPDIR")) : std::string("/tmp")) +
               "/corvane-transport-bench-" + std::to_string(getpid()) + ".wav";
        write_hour(path);
        g_sampleRate = kRate;
        display_buffers_alloc(static_cast<unsigned int>(g_bufferSize));
        live_analysis_start(0, g_layerDepth, kChannels);
        playback = std::make_unique<FilePlayback>(std::make_unique<SoundReader>(path), path, g_shared);
        spacing = std::lround(FilePlayback::kCheckpointSeconds * kRate / g_bufferSize);
        // Through the whole hour once, 10 s at a time, as a user seeking
        // forward would: every checkpoint is made on the way.
        const long before = resident_kib();
        while (playback->position() < playback->frames() - 1) playback->seek_by(FilePlayback::kSeekSeconds);
        checkpointMiB = static_cast<double>(resident_kib() - before) / 1024.0;
    }
    ~Hour() {
        playback.reset();
        live_analysis_stop();
        display_buffers_release();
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
