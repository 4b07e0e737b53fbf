// One live display frame's computation without GL: history hand-over, window,
// rfft, dB layer, model call and the overlay's values, against a 100 us budget.
//
// The program's own start-up steps build the state (model, display buffers,
// windows); the audio callback feeds every frame a fresh block outside the
// timed region, so the model sees a moving signal and switches block types as
// it would live. The model call, the dB layer and the overlay's values are timed
// on their own as well, to show where a frame's time goes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/session.h"
#include "engine/audio.h"
#include "engine/display_frame.h"
#include "tests/support/session.h"

namespace {

constexpr unsigned kFrames = static_cast<unsigned>(g_bufferSize);
constexpr int kSampleRate = 44100;
constexpr int kBlocks = 64;  // distinct blocks fed round robin
constexpr double kTwoPi = 6.283185307179586;

enum Signal { kSineNoise = 0, kClicks = 1, kSilence = 2 };

// kBlocks consecutive blocks of the chosen signal, as the stream delivers them.
std::vector<double> make_signal(int kind) {
    std::vector<double> s(static_cast<size_t>(kBlocks) * kFrames, 0.0);
    uint64_t state = 0x2545F4914F6CDD1Dull;
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        if (kind == kSineNoise) {
            state ^= state >> 12;
            state ^= state << 25;
            state ^= state >> 27;
            const double u = static_cast<double>((state * 2685821657736338717ull) >> 11) / 9007199254740992.0;
            s[i] = 0.5 * std::sin(kTwoPi * 1000.0 * t) + 0.1 * (2.0 * u - 1.0);
        } else if (kind == kClicks) {
            const size_t phase = i % 11025;  // four clicks a second
            s[i] = phase < 8 ? 0.9 * (1.0 - phase / 8.0) : 0.0;
        }
    }
    return s;
}

// The program's session after its start-up, without window or stream: one
// for the whole run, as the program has one.
Session& session() {
    static const std::unique_ptr<Session> s = testsupport::make_session(kSampleRate, 1);
    return *s;
}

// One frame's computation as the display frame runs it, without the drawing.
void compute(Session& s) { frame_compute(s.display, s.shared, s.live, s.playback.get(), s.frame_controls()); }

class Feeder {
public:
    explicit Feeder(int kind) : signal_(make_signal(kind)), out_(kFrames) {}
    // One audio callback with the next block.
    void feed() {
        double* block = signal_.data() + static_cast<size_t>(next_) * kFrames;
        callme(out_.data(), block, kFrames, 0.0, 0, &session().shared);
        next_ = (next_ + 1) % kBlocks;
    }

private:
    std::vector<double> signal_;
    std::vector<double> out_;
    int next_ = 0;
};

// Start-up, then eight blocks of sine and noise so the model's histories are
// full; with compute set, one live frame on them, leaving a transformed
// spectrum and a written layer for the benchmarks of single steps.
Feeder primed(bool computeFrame) {
    Session& s = session();
    Feeder feeder(kSineNoise);
    for (int i = 0; i < 8; ++i) feeder.feed();
    if (computeFrame) {
        s.shared.ready.store(true);
        compute(s);
    }
    return feeder;
}

const char* signal_name(int kind) {
    switch (kind) {
    case kSineNoise: return "sine+noise";
    case kClicks: return "clicks";
    default: return "silence";
    }
}

// The whole live frame as the display runs it: shared.ready is set by the
// callback, so the wait returns at once; then the hand-over, the model, the
// spectrum, the dB layer and the overlay's values, and the end of the frame.
void BM_LiveFrame(benchmark::State& state) {
    Session& s = session();
    Feeder feeder(static_cast<int>(state.range(0)));
    for (int i = 0; i < 8; ++i) feeder.feed();
    for (auto _ : state) {
        state.PauseTiming();
        feeder.feed();
        state.ResumeTiming();
        compute(s);
        frame_finish(s.display, s.shared, s.settings.freeze);
        benchmark::DoNotOptimize(s.display.pe);
        benchmark::ClobberMemory();
    }
    state.SetLabel(signal_name(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_LiveFrame)->Arg(kSineNoise)->Arg(kClicks)->Arg(kSilence)->Unit(benchmark::kMicrosecond);

// The model step alone (part of every live frame): one block through the
// analysis core and the layer's frame stored.
void BM_ModelStep(benchmark::State& state) {
    Session& s = session();
    Feeder feeder = primed(false);
    for (auto _ : state) {
        state.PauseTiming();
        feeder.feed();
        s.shared.history.take();
        s.display.histbuff = s.shared.history.channel(0);
        const float* channels[1] = {s.display.histbuff};
        state.ResumeTiming();
        s.live.step(channels, s.shared.history.sequence(), s.display.buffwptr);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ModelStep)->Unit(benchmark::kMicrosecond);

// The overlay's values of the frame shown alone: its bands' energy and
// threshold in dB and its entropy.
void BM_OverlayValues(benchmark::State& state) {
    Session& s = session();
    primed(true);
    for (auto _ : state) {
        overlay_values_update(s.display, s.live.layer_frame(s.display.buffwptr, s.settings.channelShown));
        benchmark::DoNotOptimize(s.display.pe);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_OverlayValues)->Unit(benchmark::kMicrosecond);

// The dB layer alone: 2048 magnitudes and logarithms from the spectrum.
void BM_DbLayer(benchmark::State& state) {
    Session& s = session();
    primed(true);
    for (auto _ : state) {
        frame_db_layer(s.display, s.settings.view.freqGain);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DbLayer)->Unit(benchmark::kMicrosecond);

// The audio callback (audio thread, once per block), for comparison.
void BM_AudioCallback(benchmark::State& state) {
    Feeder feeder(kSineNoise);
    for (auto _ : state) {
        feeder.feed();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_AudioCallback)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
