// Times the display's rfft (4096 real samples) and the model's VeskFFT (2048
// and 256 points) against FFTW's single-precision transforms of the same sizes.
// Every timed call first copies the same input into the in-place buffer (a
// forward transform applied to its own output would drift into denormals or
// overflow), on both sides alike, with a plain SSE copy loop: glibc's memcpy
// takes a path here whose speed swings by microseconds with the distance
// between source and destination. FFTW's plans are made with FFTW_MEASURE
// outside the timing loop, in place, split layout for the complex ones as
// VeskFFT's. After the run it prints our time divided by FFTW's per size.
#include "display_transform/realfft.h"
#include "model/vesk_fft.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<float> randomInput(size_t count) {
    std::mt19937 gen(2048);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(count);
    for (float& f : v) f = dist(gen);
    return v;
}

typedef float v4 __attribute__((vector_size(16)));

// Copies count floats (a multiple of 4), kept a loop of 16-byte moves rather
// than a call of memcpy.
__attribute__((optimize("no-tree-loop-distribute-patterns"))) void copyFloats(float* dst, const float* src,
                                                                              int64_t count) {
    for (int64_t i = 0; i < count; i += 4) {
        v4 v;
        std::memcpy(&v, src + i, sizeof v);
        std::memcpy(dst + i, &v, sizeof v);
    }
}

// FFTW's buffers, aligned as its SIMD code expects.
struct FftwBuffer {
    explicit FftwBuffer(size_t floats) : data(fftwf_alloc_real(floats)) {}
    ~FftwBuffer() { fftwf_free(data); }
    FftwBuffer(const FftwBuffer&) = delete;
    FftwBuffer& operator=(const FftwBuffer&) = delete;
    float* data;
};

void Rfft(benchmark::State& state) {
    const int64_t samples = state.range(0);
    const std::vector<float> input = randomInput(samples);
    std::vector<float> x(samples);
    for (auto _ : state) {
        copyFloats(x.data(), input.data(), samples);
        rfft(x.data(), samples / 2, 1);
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
}

void FftwRealToComplex(benchmark::State& state) {
    const int64_t samples = state.range(0);
    const std::vector<float> input = randomInput(samples);
    FftwBuffer x(samples + 2);  // in place: n/2 + 1 complex outputs
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(static_cast<int>(samples), x.data, reinterpret_cast<fftwf_complex*>(x.data),
                                            FFTW_MEASURE);
    for (auto _ : state) {
        copyFloats(x.data, input.data(), samples);
        fftwf_execute(plan);
        benchmark::DoNotOptimize(x.data);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
}

void Vesk(benchmark::State& state) {
    const int64_t n = state.range(0);
    const std::vector<float> input = randomInput(2 * n);
    std::vector<float> buf(2 * n);
    VeskFFT fft(n);
    for (auto _ : state) {
        copyFloats(buf.data(), input.data(), 2 * n);
        fft.FFT(buf.data());
        benchmark::DoNotOptimize(buf.data());
        benchmark::ClobberMemory();
    }
}

void FftwSplitComplex(benchmark::State& state) {
    const int64_t n = state.range(0);
    const std::vector<float> input = randomInput(2 * n);
    FftwBuffer buf(2 * n);
    float* re = buf.data;
    float* im = buf.data + n;
    fftwf_iodim dim = {static_cast<int>(n), 1, 1};
    fftwf_plan plan = fftwf_plan_guru_split_dft(1, &dim, 0, nullptr, re, im, re, im, FFTW_MEASURE);
    for (auto _ : state) {
        copyFloats(buf.data, input.data(), 2 * n);
        fftwf_execute_split_dft(plan, re, im, re, im);
        benchmark::DoNotOptimize(buf.data);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
}

// The copy alone, so a reader can see how much of each figure it is.
void CopyOnly(benchmark::State& state) {
    const int64_t floats = state.range(0);
    const std::vector<float> input = randomInput(floats);
    std::vector<float> x(floats);
    for (auto _ : state) {
        copyFloats(x.data(), input.data(), floats);
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(Rfft)->Name("rfft")->Arg(4096)->Unit(benchmark::kNanosecond);
BENCHMARK(FftwRealToComplex)->Name("fftwf_r2c")->Arg(4096)->Unit(benchmark::kNanosecond);
BENCHMARK(Vesk)->Name("VeskFFT")->Arg(2048)->Unit(benchmark::kNanosecond);
BENCHMARK(FftwSplitComplex)->Name("fftwf_split_dft")->Arg(2048)->Unit(benchmark::kNanosecond);
BENCHMARK(Vesk)->Name("VeskFFT")->Arg(256)->Unit(benchmark::kNanosecond);
BENCHMARK(FftwSplitComplex)->Name("fftwf_split_dft")->Arg(256)->Unit(benchmark::kNanosecond);
BENCHMARK(CopyOnly)->Name("copy")->Arg(4096)->Unit(benchmark::kNanosecond);
BENCHMARK(CopyOnly)->Name("copy")->Arg(512)->Unit(benchmark::kNanosecond);

// Console output as usual, plus one real time per call for each benchmark
// for the ratio table: the median if repetitions were asked for, otherwise
// the single run's mean.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string name = run.run_name.function_name + "/" + run.run_name.args;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                median_[name] = run.GetAdjustedRealTime();
            else if (run.run_type == Run::RT_Iteration)
                single_[name] = run.GetAdjustedRealTime();
        }
    }

    // Nanoseconds per call, or a negative value if the benchmark did not run.
    double nsPerCall(const std::string& name) const {
        const auto m = median_.find(name);
        if (m != median_.end()) return m->second;
        const auto s = single_.find(name);
        return s == single_.end() ? -1.0 : s->second;
    }

private:
    std::map<std::string, double> median_;
    std::map<std::string, double> single_;
};

struct Pair {
    const char* ours;
    const char* fftw;
    const char* copy;
    double target;
};

}  // namespace

int main(int argc, char** argv) {
    // By default nine repetitions in random order, so that ours and FFTW's
    // see the same background load, reported as medians. Arguments given on
    // the command line come later and win.
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=9";
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char aggregates[] = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, {repetitions, interleave, aggregates});
    argc = static_cast<int>(args.size());
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const Pair pairs[] = {
        {"rfft/4096", "fftwf_r2c/4096", "copy/4096", 5.0},
        {"VeskFFT/2048", "fftwf_split_dft/2048", "copy/4096", 3.0},
        {"VeskFFT/256", "fftwf_split_dft/256", "copy/512", 0.0},
    };
    std::printf("\n%-14s %10s %22s %10s %8s %14s %7s\n", "ours", "ns/call", "FFTW", "ns/call", "ratio", "ratio-no-copy",
                "target");
    for (const Pair& p : pairs) {
        const double ours = reporter.nsPerCall(p.ours);
        const double fftw = reporter.nsPerCall(p.fftw);
        if (ours < 0.0 || fftw < 0.0) continue;
        const double copy = std::max(reporter.nsPerCall(p.copy), 0.0);
        char target[16] = "-";
        if (p.target > 0.0) std::snprintf(target, sizeof target, "%.0fx", p.target);
        std::printf("%-14s %10.0f %22s %10.0f %7.2fx %13.2fx %7s\n", p.ours, ours, p.fftw, fftw, ours / fftw,
                    (ours - copy) / (fftw - copy), target);
    }
    return 0;
}
