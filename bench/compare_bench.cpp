// Cost of corvane-analyse --reference's code path next to corvane-analyse of
// the reference alone, measured in the same run: a 30 s stereo 44 100 Hz pair
// (the test the reference plus faint noise, 1105 samples late), delay found
// or given, against the 1.3x budget, and the alignment of that pair alone
// (what the delay found adds); and the alignment of a one-hour pair, from the
// files and in memory, in seconds against the 2 s budget.
//
// Each figure twice: the process's CPU time (every thread's: the cost) and
// wall time (what a user waits), except the one-hour file alignment's, which
// is wall time alone (its reads are most of it). Medians of 15 repetitions
// in random order: with other work on the machine, 5 left the ratios a tenth
// apart from run to run. The files are written at start-up into a
// private folder under TMPDIR (16-bit WAV; the one-hour pair 1.3 GB) and
// removed at exit.
#include <benchmark/benchmark.h>

#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/nmr_csv_writer.h"
#include "analysis/signal_alignment.h"
#include "cli/analyse.h"
#include "cli/compare.h"
#include "analysis/csv_writer.h"
#include "soundfile/sound_reader.h"

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr double kSeconds = 30.0;
constexpr int kHop = 1024;
constexpr int64_t kDelay = 1105;
constexpr double kLongSeconds = 3600.0;
constexpr double kBudgetRatio = 1.3;
constexpr double kBudgetSeconds = 2.0;

// Something like music, interleaved: a chord changing every half second over
// a noise floor, a drum-like click every quarter second; `gain` per minute
// so that an hour built from it has one loudest stretch.
std::vector<float> music(double seconds, uint32_t seed) {
    const int64_t n = static_cast<int64_t>(seconds * kRate);
    std::vector<float> x(static_cast<size_t>(n * kChannels));
    const double roots[] = {220.0, 261.63, 196.0, 293.66};
    for (int64_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double root = roots[(i / (kRate / 2)) % 4];
        const int64_t sinceBeat = i % (kRate / 4);
        for (int c = 0; c < kChannels; ++c) {
            double v = 0.0;
            for (int h = 1; h <= 6; ++h) v += 0.08 / h * std::sin(2 * M_PI * root * (h + 0.5 * (h > 1) * c) * t);
            seed = seed * 1664525u + 1013904223u;
            v += 0.005 * (static_cast<double>(seed >> 8) / 8388608.0 - 1.0);
            if (sinceBeat < 200)
                v += 0.6 * std::exp(-sinceBeat / 40.0) * (static_cast<double>(seed >> 9 & 0xFFFF) / 32768.0 - 1.0);
            x[static_cast<size_t>(i * kChannels + c)] = static_cast<float>(v);
        }
    }
    return x;
}

// The test of a reference: kDelay samples late, plus faint noise.
float test_sample(const std::vector<float>& ref, int64_t frame, int c, uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    const float noise = 0.002f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    const int64_t i = frame - kDelay;
    const int64_t frames = static_cast<int64_t>(ref.size()) / kChannels;
    return (i >= 0 ? ref[static_cast<size_t>((i % frames) * kChannels + c)] : 0.0f) + noise;
}

void write_wav(const std::string& path, int64_t frames, const std::function<void(int64_t, float*)>& frameAt) {
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = kChannels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr) throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    std::vector<float> chunk(65536 * kChannels);
    for (int64_t at = 0; at < frames; at += 65536) {
        const int64_t n = std::min<int64_t>(65536, frames - at);
        for (int64_t i = 0; i < n; ++i) frameAt(at + i, &chunk[static_cast<size_t>(i * kChannels)]);
        sf_writef_float(f, chunk.data(), n);
    }
    sf_close(f);
}

// The files, and the hour's samples as the core gets them in memory: one
// minute of music repeated, at a gain that peaks in minute 37.
struct Material {
    std::string dir, ref, test, longRef, longTest;
    std::vector<float> minute;

    static float gain(int64_t frame) { return frame / (60 * kRate) == 37 ? 1.0f : 0.5f; }

    Material() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/corvane-bench.XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        dir = pattern;
        ref = dir + "/ref.wav";
        test = dir + "/test.wav";
        longRef = dir + "/hour_ref.wav";
        longTest = dir + "/hour_test.wav";
        const std::vector<float> x = music(kSeconds, 7);
        const int64_t frames = static_cast<int64_t>(x.size() / kChannels);
        write_wav(ref, frames, [&](int64_t i, float* out) {
            for (int c = 0; c < kChannels; ++c) out[c] = x[static_cast<size_t>(i * kChannels + c)];
        });
        uint32_t seed = 1;
        write_wav(test, frames + kDelay, [&](int64_t i, float* out) {
            for (int c = 0; c < kChannels; ++c) out[c] = test_sample(x, i, c, seed);
        });

        minute = music(60.0, 11);
        const int64_t hour = static_cast<int64_t>(kLongSeconds * kRate);
        const int64_t minuteFrames = static_cast<int64_t>(minute.size() / kChannels);
        write_wav(longRef, hour, [&](int64_t i, float* out) {
            for (int c = 0; c < kChannels; ++c)
                out[c] = gain(i) * minute[static_cast<size_t>((i % minuteFrames) * kChannels + c)];
        });
        write_wav(longTest, hour, [&](int64_t i, float* out) {
            const int64_t j = i - kDelay;
            for (int c = 0; c < kChannels; ++c)
                out[c] = j < 0 ? 0.0f : gain(j) * minute[static_cast<size_t>((j % minuteFrames) * kChannels + c)];
        });
    }
    ~Material() {
        for (const std::string& p : {ref, test, longRef, longTest}) ::unlink(p.c_str());
        ::rmdir(dir.c_str());
    }
};

const Material& material() {
    static const Material m;
    return m;
}

FILE* discard() {
    static FILE* out = [] {
        FILE* f = std::fopen("/dev/null", "w");
        static char buffer[1 << 16];
        std::setvbuf(f, buffer, _IOFBF, sizeof buffer);
        return f;
    }();
    return out;
}

// What corvane-analyse -o /dev/null REF runs, without the process start.
void BM_AnalyseReference(benchmark::State& state) {
    for (auto _ : state) {
        SoundReader in(material().ref);
        FileAnalysis analysis(in, kHop, 0);
        CsvWriter writer(discard(), static_cast<int>(analysis.bands().size()));
        analysis.run(writer, nullptr);
        std::fflush(discard());
    }
}

// What corvane-analyse [--delay N] -o /dev/null --reference REF TEST runs.
void compare(benchmark::State& state, bool find) {
    for (auto _ : state) {
        SoundReader ref(material().ref), test(material().test);
        FileComparison comparison(ref, test, kHop, 0);
        if (find) {
            if (comparison.find_delay().delay != kDelay) state.SkipWithError("wrong delay");
        } else {
            comparison.set_delay(kDelay);
        }
        NmrCsvWriter writer(discard(), static_cast<int>(comparison.bands().size()));
        comparison.run(writer, nullptr);
        std::fflush(discard());
    }
}

void BM_CompareFound(benchmark::State& state) { compare(state, true); }
void BM_CompareGiven(benchmark::State& state) { compare(state, false); }

// The 30 s pair's alignment alone: the pass over the reference, the
// excerpts' reads and the transforms, without the run.
void BM_AlignPair(benchmark::State& state) {
    for (auto _ : state) {
        SoundReader ref(material().ref), test(material().test);
        FileComparison comparison(ref, test, kHop, 0);
        if (comparison.find_delay().delay != kDelay) state.SkipWithError("wrong delay");
    }
}

// The alignment of the one-hour files: the pass over the reference and the
// excerpts' reads, as corvane-analyse makes it before its run.
void BM_AlignHourFiles(benchmark::State& state) {
    for (auto _ : state) {
        SoundReader ref(material().longRef), test(material().longTest);
        FileComparison comparison(ref, test, kHop, 0);
        if (comparison.find_delay().delay != kDelay) state.SkipWithError("wrong delay");
    }
}

// The same alignment in memory, as nmr() and align() of the Python module
// make it: the hour's samples from the repeated minute.
void BM_AlignHourInMemory(benchmark::State& state) {
    const Material& m = material();
    const int64_t hour = static_cast<int64_t>(kLongSeconds * kRate);
    const int64_t minuteFrames = static_cast<int64_t>(m.minute.size() / kChannels);
    std::vector<float> chunk(static_cast<size_t>(minuteFrames * kChannels));
    auto fill = [&](int64_t first, int64_t delay) {
        for (int64_t i = 0; i < minuteFrames; ++i) {
            const int64_t j = first + i - delay;
            for (int c = 0; c < kChannels; ++c)
                chunk[static_cast<size_t>(i * kChannels + c)] =
                    j < 0 ? 0.0f
                          : Material::gain(j) * m.minute[static_cast<size_t>((j % minuteFrames) * kChannels + c)];
        }
    };
    // The hour minute by minute, each minute filled before the timing.
    std::vector<std::vector<float>> minutes;
    for (int64_t at = 0; at < hour; at += minuteFrames) {
        fill(at, 0);
        minutes.push_back(chunk);
    }
    for (auto _ : state) {
        DelayFinder finder(kRate, kChannels);
        for (const std::vector<float>& x : minutes) finder.scan(x.data(), x.size() / kChannels);
        const int64_t s = finder.excerpt_start();
        state.PauseTiming();
        std::vector<std::pair<int64_t, std::vector<float>>> refs, tests;
        for (int64_t first = s / minuteFrames * minuteFrames; first < s + finder.excerpt_length();
             first += minuteFrames) {
            fill(first, 0);
            refs.emplace_back(first, chunk);
        }
        for (int64_t first = std::max<int64_t>(finder.test_first(), 0) / minuteFrames * minuteFrames;
             first < finder.test_end(); first += minuteFrames) {
            fill(first, kDelay);
            tests.emplace_back(first, chunk);
        }
        state.ResumeTiming();
        for (const auto& [first, x] : refs) finder.put_reference(first, x.data(), x.size() / kChannels);
        for (const auto& [first, x] : tests) finder.put_test(first, x.data(), x.size() / kChannels);
        if (finder.align().delay != kDelay) state.SkipWithError("wrong delay");
    }
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if ((run.run_type == Run::RT_Iteration && run.repetitions <= 1) ||
                (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")) {
                const std::string name = run.run_name.function_name;
                const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
                cpu_[name] =
                    (name == "BM_AlignHourFiles" ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime()) / unit;
                wall_[name] = run.GetAdjustedRealTime() / unit;
            }
    }

    void PrintRatios() const {
        std::printf("\n%.0f s of stereo at %d Hz, hop %d; budget %.1fx corvane-analyse of the reference\n", kSeconds,
                    kRate, kHop, kBudgetRatio);
        const bool alone = cpu_.count("BM_AnalyseReference") != 0;
        for (const char* name : {"BM_AnalyseReference", "BM_CompareFound", "BM_CompareGiven", "BM_AlignPair"}) {
            if (cpu_.count(name) == 0) continue;
            std::printf("%-20s CPU %8.1f ms", name, cpu_.at(name) * 1e3);
            if (alone) std::printf(" = %.3fx", cpu_.at(name) / cpu_.at("BM_AnalyseReference"));
            std::printf(", wall %8.1f ms", wall_.at(name) * 1e3);
            if (alone) std::printf(" = %.3fx", wall_.at(name) / wall_.at("BM_AnalyseReference"));
            std::printf(" the reference alone\n");
        }
        std::printf("\nalignment of a one-hour stereo pair at %d Hz; budget %.1f s\n", kRate, kBudgetSeconds);
        for (const char* name : {"BM_AlignHourFiles", "BM_AlignHourInMemory"}) {
            if (cpu_.count(name) == 0) continue;
            const double s = cpu_.at(name);
            std::printf("%-20s %8.3f s = %.3fx the budget\n", name, s, s / kBudgetSeconds);
        }
    }

private:
    std::map<std::string, double> cpu_, wall_;  // seconds
};

}  // namespace

BENCHMARK(BM_AnalyseReference)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_CompareFound)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_CompareGiven)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_AlignPair)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_AlignHourFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_AlignHourInMemory)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(1);

// Repetitions run in random order, as in analyse_bench; flags given on the
// command line come later and win.
int main(int argc, char** argv) {
    std::vector<char*> args{argv[0], const_cast<char*>("--benchmark_repetitions=15"),
                            const_cast<char*>("--benchmark_enable_random_interleaving=true"),
                            const_cast<char*>("--benchmark_report_aggregates_only=true")};
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    argv = args.data();
    argc = count;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    material();  // the files, before any timing
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
