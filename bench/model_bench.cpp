// Time of one PsychoAcousticModel call (one channel, 44100 Hz) on a steady
// tone and on noise, as a share of the 2048-sample block period it must fit.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "model/vesk_fft.h"
#include "model/vesk_pam.h"

namespace {

constexpr int kFrame = 2048;
constexpr double kRate = 44100.0;
constexpr double kBlockSeconds = kFrame / kRate;  // 46.4 ms
constexpr int kFrames = 16;                       // distinct frames cycled through

std::vector<float> toneFrames() {
    std::vector<float> x(kFrames * kFrame);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * double(i) / kRate));
    return x;
}

// Uniform noise with the tone's RMS.
std::vector<float> noiseFrames() {
    std::vector<float> x(kFrames * kFrame);
    uint32_t state = 1;
    const float a = 0.5f / std::sqrt(2.0f) * std::sqrt(3.0f);
    for (float& v : x) {
        state = state * 1664525u + 1013904223u;
        v = a * (static_cast<float>(state >> 8) / 8388608.0f - 1.0f);
    }
    return x;
}

void runModel(benchmark::State& state, const std::vector<float>& frames) {
    VeskPAM pam(44100);
    float pe = 0.0f;
    std::vector<float> ratio(1024);
    float* ratios[1] = {ratio.data()};
    long blockType = 0;
    int f = 0;
    for (auto _ : state) {
        pam.PsychoAcousticModel(frames.data() + kFrame * f, &pe, ratios, &blockType, 1);
        benchmark::DoNotOptimize(pe);
        benchmark::ClobberMemory();
        f = (f + 1) % kFrames;
    }
}

void BM_ModelTone(benchmark::State& state) { runModel(state, toneFrames()); }

void BM_ModelNoise(benchmark::State& state) { runModel(state, noiseFrames()); }

// The transforms inside one call (one 2048-point and eight 256-point), for
// the share of the call they take.
void BM_ModelTransformsOnly(benchmark::State& state) {
    const std::vector<float> frames = noiseFrames();
    VeskFFT fftL(2048), fftS(256);
    std::vector<float> longBuf(4096), shortBuf(512);
    int f = 0;
    for (auto _ : state) {
        const float* x = frames.data() + kFrame * f;
        for (int i = 0; i < kFrame; ++i) longBuf[i] = x[i];
        for (int i = kFrame; i < 2 * kFrame; ++i) longBuf[i] = 0.0f;
        fftL.FFT(longBuf.data());
        for (int w = 0; w < 8; ++w) {
            for (int i = 0; i < 256; ++i) shortBuf[i] = x[448 + 128 * w + i];
            for (int i = 256; i < 512; ++i) shortBuf[i] = 0.0f;
            fftS.FFT(shortBuf.data());
        }
        benchmark::DoNotOptimize(longBuf.data());
        benchmark::DoNotOptimize(shortBuf.data());
        benchmark::ClobberMemory();
        f = (f + 1) % kFrames;
    }
}

// The console table, then each benchmark's CPU time per call as a share of
// the block period, from the same runs.
class ShareOfBlockReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // One figure per benchmark: the run itself, or the median of repetitions.
        for (const Run& run : runs)
            if ((run.run_type == Run::RT_Iteration && run.repetitions <= 1) ||
                (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median"))
                shares_.push_back(
                    {run.benchmark_name(), run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit)});
    }

    void PrintShares() const {
        std::printf("\nblock period %.2f ms (%d samples at %.0f Hz)\n", kBlockSeconds * 1e3, kFrame, kRate);
        for (const auto& [name, seconds] : shares_)
            std::printf("%-28s %8.2f us per call = %.4f of the block period (%.3f %%)\n", name.c_str(), seconds * 1e6,
                        seconds / kBlockSeconds, 100.0 * seconds / kBlockSeconds);
    }

private:
    std::vector<std::pair<std::string, double>> shares_;
};

}  // namespace

BENCHMARK(BM_ModelTone)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ModelNoise)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ModelTransformsOnly)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ShareOfBlockReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintShares();
    benchmark::Shutdown();
    return 0;
}
