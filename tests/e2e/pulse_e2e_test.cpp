// End to end on a private PulseAudio daemon with two null sinks: a counter
// played into sink "src" reaches the program through the default source
// "src.monitor" and comes back from the default sink "out" through
// "out.monitor" with no sample lost, repeated, altered or replaced by silence
// over 20 s, from the first counter sample recorded on (after a delay of any
// length).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

constexpr int kRate = 44100;
constexpr size_t kCheckedSamples = 20 * kRate;
// Sample k of the counter is (k + 1) / 2^23: every value distinct, exact in a
// float and in a double, never 0, at most 1 for the first 2^23 samples
// (190 s). Silence (0) before the counter arrives is the only other value.
constexpr double kStep = 0x1p-23;
constexpr size_t kCounterSamples = 60 * kRate;

bool write_counter(const std::string& path) {
    std::vector<float> v(kCounterSamples);
    for (size_t k = 0; k < v.size(); ++k) v[k] = static_cast<float>(static_cast<double>(k + 1) * kStep);
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(float)));
    return static_cast<bool>(f);
}

std::vector<float> read_floats(const std::string& path) {
    std::string bytes = read_file(path);
    std::vector<float> v(bytes.size() / sizeof(float));
    std::memcpy(v.data(), bytes.data(), v.size() * sizeof(float));
    return v;
}

// Index of the first sample that is not silence, or -1.
long first_sound(const std::vector<float>& rec) {
    for (size_t i = 0; i < rec.size(); ++i)
        if (rec[i] != 0.0f) return static_cast<long>(i);
    return -1;
}

// Every sample format on the way carries the counter unchanged: float32
// mono at 44 100 Hz in the sinks, in the program's streams and in the tools.
const std::string kSinkFormat = " format=float32le rate=44100 channels=1";
const std::vector<std::string> kRawFormat{"--raw", "--format=float32le", "--rate=44100", "--channels=1"};

class PulseCounter : public Session {};

TEST_F(PulseCounter, ComesBackFromTheDefaultSinkWithNoSampleLostOrRepeated) {
    ASSERT_NO_FATAL_FAILURE(start_xvfb());
    // Distinct descriptions: the audio library lists PulseAudio's devices by
    // description, and two alike would be taken for one.
    ASSERT_NO_FATAL_FAILURE(
        start_pulse({"module-null-sink sink_name=src sink_properties=device.description=src" + kSinkFormat,
                     "module-null-sink sink_name=out sink_properties=device.description=out" + kSinkFormat}));
    ASSERT_TRUE(run_client("pactl-sink", {"pactl", "set-default-sink", "out"}));
    ASSERT_TRUE(run_client("pactl-source", {"pactl", "set-default-source", "src.monitor"}));
    const std::string counter = tmp("counter.f32"), rec = tmp("rec.f32");
    ASSERT_TRUE(write_counter(counter));

    std::vector<std::string> parec{"parec", "--device=out.monitor"};
    parec.insert(parec.end(), kRawFormat.begin(), kRawFormat.end());
    Process& recorder = start_client("parec", parec, rec);
    ASSERT_NO_FATAL_FAILURE(start_corvane());
    // The counter starts once the program runs steadily: past its first
    // frames and the daemon's start-up delay (about 2 s: the null sinks
    // render far ahead until a stream asks for less). Started with the
    // program, a sanitizer build on a busy machine may come late with its
    // first blocks and the sink plays a few samples of silence.
    ASSERT_TRUE(wait_frames(20, 30)) << "no frames drawn: " << corvane_->describe_status();
    sleep_s(3.0);
    std::vector<std::string> pacat{"pacat", "--device=src"};
    pacat.insert(pacat.end(), kRawFormat.begin(), kRawFormat.end());
    pacat.push_back(counter);
    Process& player = start_client("pacat", pacat);

    // 20 s of the counter, read while the recorder still runs.
    long start = -1;
    size_t have = 0;
    for (double end = now_s() + 60; now_s() < end; sleep_s(0.25)) {
        if (!corvane_->running() || !recorder.running()) break;
        std::vector<float> r = read_floats(rec);
        have = r.size();
        if (start < 0) start = first_sound(r);
        if (start >= 0 && have >= static_cast<size_t>(start) + kCheckedSamples) break;
    }
    ASSERT_TRUE(start >= 0 && have >= static_cast<size_t>(start) + kCheckedSamples && corvane_->running() &&
                recorder.running())
        << "program " << corvane_->describe_status() << ", recorder " << recorder.describe_status() << ", player "
        << player.describe_status() << "; " << have << " samples recorded, counter "
        << (start < 0 ? "not seen" : "from sample " + std::to_string(start));
    recorder.stop();
    EXPECT_TRUE(player.running()) << "the player ended early: " << player.describe_status();

    std::vector<float> r = read_floats(rec);
    ASSERT_GE(r.size(), static_cast<size_t>(start) + kCheckedSamples);
    // Where the counter first appears tells which of its samples came first;
    // each later sample must be the next one, bit for bit.
    const double k0 = static_cast<double>(r[start]) / kStep;
    ASSERT_EQ(k0, std::floor(k0)) << "the first sound is not a counter value: " << r[start];
    size_t lost = 0, repeated = 0, silent = 0, altered = 0, firstBreak = 0;
    double expected = k0;
    for (size_t i = static_cast<size_t>(start); i < static_cast<size_t>(start) + kCheckedSamples; ++i) {
        const float want = static_cast<float>(expected * kStep);
        if (std::memcmp(&r[i], &want, sizeof want) == 0) {
            ++expected;
            continue;
        }
        if (!firstBreak) firstBreak = i;
        const double k = static_cast<double>(r[i]) / kStep;
        if (r[i] == 0.0f) {
            ++silent;  // silence put in the counter's place: it resumes after it
        } else if (k != std::floor(k) || k < 1) {
            ++altered;
            ++expected;
        } else {
            if (k > expected)
                lost += static_cast<size_t>(k - expected);
            else
                repeated += static_cast<size_t>(expected - k);
            expected = k + 1;
        }
    }
    EXPECT_EQ(lost + repeated + silent + altered, 0u)
        << lost << " samples lost, " << repeated << " repeated, " << silent << " of silence put in, " << altered
        << " altered; first break " << firstBreak - static_cast<size_t>(start)
        << " samples into the counter (counter value " << static_cast<long>(k0) << " came first)";
    std::printf("counter from sample %ld of the recording (value %.0f), %zu samples checked\n", start, k0,
                kCheckedSamples);

    EXPECT_TRUE(corvane_->running()) << corvane_->describe_status();
    // The audio library's PulseAudio stream never reports an over- or
    // underflow, so nothing may be printed there either.
    EXPECT_EQ(corvane_stdout(), "");
}

}  // namespace
}  // namespace e2e
