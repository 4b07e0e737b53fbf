// Throughput of corvane-analyse's code path (libsndfile read, analysis core,
// CSV to a discarding stream) over a 30 s stereo 44 100 Hz file at hop 1024,
// in times real time, next to its ceiling in the same run: the bare model
// loop, the same VeskPAM calls over the same frames, built beforehand. The
// core alone (framing and alignment over samples in memory) sits between.
//
// Each iteration is one whole file, model construction included, on one
// thread. Times are the thread's CPU time (on a shared machine, waits for a
// core are not the code's), medians of 5 repetitions run in random order;
// times real time = 30 s / CPU time per file. The file is written at start-up into a private folder under TMPDIR
// (16-bit WAV, and FLAC for comparison) and removed at exit.
#include <benchmark/benchmark.h>

#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/signal_framer.h"
#include "cli/analyse.h"
#include "analysis/csv_writer.h"
#include "soundfile/sound_reader.h"
#include "model/vesk_pam.h"

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr double kSeconds = 30.0;
constexpr int kHop = 1024;
constexpr int kFrame = 2048;

// Something like music: a chord changing every half second over a noise
// floor, with a drum-like click every quarter second (short blocks).
std::vector<float> music() {
    const int64_t n = static_cast<int64_t>(kSeconds * kRate);
    std::vector<float> x(static_cast<size_t>(n * kChannels));
    const double roots[] = {220.0, 261.63, 196.0, 293.66};
    uint32_t s = 7;
    for (int64_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double root = roots[(i / (kRate / 2)) % 4];
        const int64_t sinceBeat = i % (kRate / 4);
        for (int c = 0; c < kChannels; ++c) {
            double v = 0.0;
            for (int h = 1; h <= 6; ++h) v += 0.08 / h * std::sin(2 * M_PI * root * (h + 0.5 * (h > 1) * c) * t);
            s = s * 1664525u + 1013904223u;
            v += 0.005 * (static_cast<double>(s >> 8) / 8388608.0 - 1.0);
            if (sinceBeat < 200)
                v += 0.6 * std::exp(-sinceBeat / 40.0) * (static_cast<double>(s >> 9 & 0xFFFF) / 32768.0 - 1.0);
            x[static_cast<size_t>(i * kChannels + c)] = static_cast<float>(v);
        }
    }
    return x;
}

// The files and the samples libsndfile reads back from the WAV.
struct Material {
    std::string dir, wav, flac;
    std::vector<float> interleaved;
    std::vector<float> frames;  // per model call: [2 x 2048] channel-major, last one zeros
    int64_t calls = 0;

    Material() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/corvane-bench.XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        dir = pattern;
        wav = dir + "/music.wav";
        flac = dir + "/music.flac";
        const std::vector<float> x = music();
        write(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, x);
        write(flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, x);

        SoundReader in(wav);
        std::vector<float> chunk(8192 * kChannels);
        while (size_t n = in.read(chunk.data(), 8192))
            interleaved.insert(interleaved.end(), chunk.begin(), chunk.begin() + n * kChannels);

        // The core's frames, built by indexing: frame k starts at k * hop,
        // zero-padded past the end; one more call with zeros delivers the last.
        const int64_t length = static_cast<int64_t>(interleaved.size() / kChannels);
        const int64_t count = (length + kHop - 1) / kHop;
        calls = count + 1;
        frames.assign(static_cast<size_t>(calls * kChannels * kFrame), 0.0f);
        for (int64_t k = 0; k < count; ++k)
            for (int c = 0; c < kChannels; ++c)
                for (int64_t i = 0; i < kFrame && k * kHop + i < length; ++i)
                    frames[static_cast<size_t>((k * kChannels + c) * kFrame + i)] =
                        interleaved[static_cast<size_t>((k * kHop + i) * kChannels + c)];
    }
    ~Material() {
        ::unlink(wav.c_str());
        ::unlink(flac.c_str());
        ::rmdir(dir.c_str());
    }

    static void write(const std::string& path, int format, const std::vector<float>& x) {
        SF_INFO info{};
        info.samplerate = kRate;
        info.channels = kChannels;
        info.format = format;
        SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
        if (f == nullptr) throw std::runtime_error(path + ": " + sf_strerror(nullptr));
        sf_writef_float(f, x.data(), static_cast<sf_count_t>(x.size() / kChannels));
        sf_close(f);
    }
};

const Material& material() {
    static const Material m;
    return m;
}

void BM_BareModel(benchmark::State& state) {
    const Material& m = material();
    std::vector<float> ratio(2 * VeskPAM::kLongLines);
    float* ratios[2] = {ratio.data(), ratio.data() + VeskPAM::kLongLines};
    float pe[2];
    long type[2];
    for (auto _ : state) {
        VeskPAM pam(kRate);
        pam.setFFTWinType(0);
        for (int64_t k = 0; k < m.calls; ++k) {
            pam.PsychoAcousticModel(&m.frames[static_cast<size_t>(k * kChannels * kFrame)], pe, ratios, type,
                                    kChannels);
            benchmark::DoNotOptimize(pe);
            benchmark::DoNotOptimize(pam.enOutL[0][0]);
        }
    }
}

void BM_CoreInMemory(benchmark::State& state) {
    const Material& m = material();
    const size_t length = m.interleaved.size() / kChannels;
    for (auto _ : state) {
        SignalFramer framer(AnalysisSettings{kRate, kChannels, kHop, 0});
        const SignalFramer::Sink sink = [](const FrameResult& r) { benchmark::DoNotOptimize(r.pe[0]); };
        for (size_t at = 0; at < length; at += FileAnalysis::kReadFrames) {
            const size_t n = std::min(FileAnalysis::kReadFrames, length - at);
            framer.push_interleaved(&m.interleaved[at * kChannels], n, sink);
        }
        framer.finish(sink);
    }
}

// What corvane-analyse -o /dev/null FILE runs, without the process start.
void run_tool(benchmark::State& state, const std::string& path) {
    FILE* out = std::fopen("/dev/null", "w");
    static char buffer[1 << 16];
    std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
    for (auto _ : state) {
        SoundReader in(path);
        FileAnalysis analysis(in, kHop, 0);
        CsvWriter writer(out, static_cast<int>(analysis.bands().size()));
        analysis.run(writer, nullptr);
        std::fflush(out);
        if (writer.error() != 0) state.SkipWithError("write failed");
    }
    std::fclose(out);
}

void BM_ToolWav16(benchmark::State& state) { run_tool(state, material().wav); }

void BM_ToolFlac16(benchmark::State& state) { run_tool(state, material().flac); }

// The console table, then each benchmark in times real time and against the
// bare model loop of the same run (medians, CPU time).
class RealTimeReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if ((run.run_type == Run::RT_Iteration && run.repetitions <= 1) ||
                (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median"))
                seconds_[run.run_name.function_name] =
                    run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }

    void PrintRatios() const {
        const auto bare = seconds_.find("BM_BareModel");
        std::printf("\n%.0f s of stereo at %d Hz, hop %d, %lld model calls per file\n", kSeconds, kRate, kHop,
                    static_cast<long long>(material().calls));
        for (const char* name : {"BM_BareModel", "BM_CoreInMemory", "BM_ToolWav16", "BM_ToolFlac16"}) {
            if (seconds_.count(name) == 0) continue;
            const double s = seconds_.at(name);
            std::printf("%-18s %8.1f ms per file = %6.1fx real time", name, s * 1e3, kSeconds / s);
            if (bare != seconds_.end()) std::printf(", %.3fx the bare model loop's time", s / bare->second);
            std::printf("\n");
        }
    }

private:
    std::map<std::string, double> seconds_;
};

}  // namespace

BENCHMARK(BM_BareModel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CoreInMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToolWav16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToolFlac16)->Unit(benchmark::kMillisecond);

// Repetitions run in random order, so that the ratios compare runs spread
// over the same stretch of time on a machine whose speed drifts; flags given
// on the command line come later and win.
int main(int argc, char** argv) {
    std::vector<char*> args{argv[0], const_cast<char*>("--benchmark_repetitions=5"),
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
    RealTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
