// End to end, `corvane --reference REF TEST`: on a JACK dummy server the
// output carries TEST's samples (aligned by the delay the program finds)
// until `a`, then REF's from a block boundary on, with no sample missing or
// repeated; and the save key writes, for the frames shown by steps and a
// seek to the end (where TEST runs past REF), exactly the rows of
// corvane-analyse --reference --hop 2048; a pair corvane-analyse refuses is
// refused with its message before any window.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/support/float_bits.h"

namespace e2e {
namespace {

constexpr int kBlock = 2048;
constexpr int kDelay = 300;  // TEST's samples are late by this many

// A reference of noise and a tone per channel, and its "coded copy": the
// same kDelay samples later, with a small noise of its own added, so that
// every sample of the copy differs from the reference's at the same instant.
struct Pair {
    std::vector<float> reference, test;
};
Pair make_pair(int rate, int channels, double seconds) {
    const size_t frames = static_cast<size_t>(seconds * rate);
    Pair p;
    p.reference.assign(frames * static_cast<size_t>(channels), 0.0f);
    p.test.assign((frames + kDelay) * static_cast<size_t>(channels), 0.0f);
    uint32_t r = 11;
    auto noise = [&r] {
        r = r * 1664525u + 1013904223u;
        return static_cast<double>(r >> 8) / 8388608.0 - 1.0;
    };
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            const double tone = std::sin(2.0 * M_PI * (c == 0 ? 700.0 : 2500.0) * static_cast<double>(i) / rate);
            p.reference[i * channels + c] = static_cast<float>(0.4 * tone + 0.2 * noise());
        }
    for (size_t i = 0; i < frames + kDelay; ++i)
        for (int c = 0; c < channels; ++c) {
            const float x = i >= kDelay ? p.reference[(i - kDelay) * channels + c] : 0.0f;
            p.test[i * channels + c] = static_cast<float>(x + 0.01 * (noise() + 1.5));
        }
    return p;
}

class Reference : public Session {
protected:
    void SetUp() override {
        Session::SetUp();
        if (std::string(CORVANE_ANALYSE_BINARY).empty())
            FAIL() << "corvane-analyse is not built (CORVANE_FILE_TOOLS=OFF): these tests compare the program with it";
    }
};

TEST_F(Reference, TheABKeySwitchesFromTheTestToTheReferenceAtABlockWithoutAGap) {
    constexpr int kRate = 44100;
    constexpr double kSeconds = 3.0;
    const Pair p = make_pair(kRate, 1, kSeconds);
    write_float_wav(tmp("ref.wav"), p.reference, kRate, 1);
    write_float_wav(tmp("test.wav"), p.test, kRate, 1);
    ASSERT_NO_FATAL_FAILURE(start_xvfb());
    ASSERT_NO_FATAL_FAILURE(start_jackd(kBlock, kRate));
    Process& tap =
        start_tap({"-i", "RtApiJack:outport 0", "-r", log("rec.f32"), "-t",
                   std::to_string(static_cast<int>(kSeconds * kRate) + 2 * kRate), "-T", "60", "silence:0.01"});
    start_corvane({}, false, {"--reference", tmp("ref.wav"), tmp("test.wav")});
    ASSERT_TRUE(wait_frames(5, 30)) << corvane_stderr();
    sleep_s(1.0);
    key("a");
    ASSERT_TRUE(tap.wait_exit(60)) << "jack_tap did not finish";
    ASSERT_TRUE(tap.exited_normally() && tap.exit_code() == 0) << tap.describe_status();
    EXPECT_NE(corvane_stderr().find("delay " + std::to_string(kDelay) + " samples against"), std::string::npos)
        << corvane_stderr();

    // The two streams on REF's time base, in whole blocks: TEST aligned
    // (its sample i + kDelay at i), REF zero-padded; then the look-ahead
    // block, where REF is silent.
    const size_t frames = p.reference.size();
    const size_t blocks = (frames + kBlock - 1) / kBlock + 1;
    std::vector<float> test(blocks * kBlock, 0.0f), ref(blocks * kBlock, 0.0f);
    for (size_t i = 0; i < test.size(); ++i) {
        if (i + kDelay < p.test.size()) test[i] = p.test[i + kDelay];
        if (i < frames) ref[i] = p.reference[i];
    }
    const std::vector<float> rec = read_floats(log("rec.f32"));
    size_t first = 0;
    while (first < rec.size() && rec[first] == 0.0f) ++first;
    ASSERT_LT(first + 64, rec.size()) << "nothing was heard";
    // Where the first sound heard lies in TEST (the tap may link late).
    const std::vector<float> head(rec.begin() + static_cast<long>(first), rec.begin() + static_cast<long>(first) + 64);
    const long at = exact_offset(test, head);
    ASSERT_GE(at, 0) << "the output does not start with TEST's aligned samples bit for bit";
    const size_t start = static_cast<size_t>(at);
    // TEST up to the switch, REF from it to the end, then silence.
    size_t sw = start;
    while (first + (sw - start) < rec.size() && sw < test.size() && bits(rec[first + (sw - start)]) == bits(test[sw]))
        ++sw;
    ASSERT_LT(sw, frames) << "the key did not switch to the reference";
    EXPECT_EQ(sw % kBlock, 0u) << "the switch is not at a block boundary";
    EXPECT_GT(sw, start + kBlock) << "TEST was not heard first";
    for (size_t i = sw; i < ref.size(); ++i) {
        const size_t j = first + (i - start);
        ASSERT_LT(j, rec.size()) << "the recording ends before REF does";
        ASSERT_EQ(bits(rec[j]), bits(ref[i])) << "REF's sample " << i << " after the switch at " << sw;
    }
    for (size_t j = first + (ref.size() - start); j < rec.size(); ++j)
        ASSERT_EQ(rec[j], 0.0f) << "after the end, at " << j;
}

TEST_F(Reference, SavesAreTheRowsOfCorvaneAnalyseReferenceAfterStepsAndAtTheEnd) {
    constexpr int kRate = 48000, kChannels = 2;
    const Pair p = make_pair(kRate, kChannels, 4.0);
    write_float_wav(tmp("ref.wav"), p.reference, kRate, kChannels);
    write_float_wav(tmp("test.wav"), p.test, kRate, kChannels);
    ASSERT_TRUE(run_client("analyse",
                           {CORVANE_ANALYSE_BINARY, "--reference", tmp("ref.wav"), "--hop", "2048", "-o",
                            tmp("analysed.csv"), tmp("test.wav")},
                           60));
    const std::vector<std::string> analysed = lines_of(read_file(tmp("analysed.csv")));
    const long frames = static_cast<long>((p.reference.size() / kChannels + kBlock - 1) / kBlock);
    ASSERT_EQ(analysed.size(), 1u + kChannels * static_cast<size_t>(frames));
    const std::string folder = tmp("saves");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << std::strerror(errno);

    ASSERT_NO_FATAL_FAILURE(start_xvfb());
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    start_corvane({}, false, {"--no-audio", "--reference", tmp("ref.wav"), tmp("test.wav")});
    ASSERT_EQ(chdir(here), 0);
    ASSERT_TRUE(wait_frames(10, 30)) << corvane_stderr();

    int saves = 0;
    auto save_and_check = [&](const std::string& what) -> long {
        SCOPED_TRACE(what);
        key("s");
        ++saves;
        const std::string mark = "saved the picture to ";
        auto count = [&] {
            size_t n = 0;
            const std::string err = corvane_stderr();
            for (size_t at = err.find(mark); at != std::string::npos; at = err.find(mark, at + 1)) ++n;
            return n;
        };
        EXPECT_TRUE(wait_until([&] { return count() >= static_cast<size_t>(saves); }, 20)) << corvane_stderr();
        const std::string err = corvane_stderr();
        size_t at = 0;
        for (int i = 0; i < saves; ++i) at = err.find("corvane: saved frame ", i == 0 ? 0 : at + 1);
        if (at == std::string::npos) {
            ADD_FAILURE() << err;
            return -1;
        }
        const std::string line = err.substr(at + 21, err.find('\n', at) - at - 21);
        const size_t to = line.find(" to ");
        const long frame = std::stol(line.substr(0, to));
        const std::vector<std::string> saved = lines_of(read_file(folder + "/" + line.substr(to + 4)));
        EXPECT_EQ(saved.size(), 1u + kChannels);
        if (saved.size() != 1u + kChannels || frame < 0 || frame >= frames) return frame;
        EXPECT_EQ(saved[0], analysed[0]);
        for (int c = 0; c < kChannels; ++c)
            EXPECT_EQ(saved[1 + c], analysed[1 + kChannels * static_cast<size_t>(frame) + c]) << "channel " << c;
        return frame;
    };
    key("space");
    for (int i = 0; i < 3; ++i) key("greater");
    const long stepped = save_and_check("after three steps");
    EXPECT_GT(stepped, 2);
    key("a");  // what is heard does not change the model's numbers
    key("less");
    EXPECT_EQ(save_and_check("one step back, hearing REF"), stepped - 1);
    key("g");  // 10 s on: the last frame, whose noise runs into TEST's tail
    EXPECT_EQ(save_and_check("at the end"), frames - 1);
}

TEST_F(Reference, RefusesWhatCorvaneAnalyseRefusesWithItsMessageAndNoWindow) {
    write_float_wav(tmp("ref.wav"), make_pair(44100, 1, 1.0).reference, 44100, 1);
    write_float_wav(tmp("stereo.wav"), make_pair(44100, 2, 1.0).test, 44100, 2);
    write_float_wav(tmp("rate.wav"), make_pair(48000, 1, 1.0).test, 48000, 1);
    write_float_wav(tmp("silent.wav"), std::vector<float>(44100, 0.0f), 44100, 1);
    const std::vector<std::string> tests = {tmp("stereo.wav"), tmp("rate.wav"), tmp("silent.wav"), tmp("missing.wav")};
    for (const std::string& test : tests) {
        SCOPED_TRACE(test);
        ASSERT_TRUE(!run_client("analyse", {CORVANE_ANALYSE_BINARY, "--reference", tmp("ref.wav"), test}));
        const std::string analyseErr = read_file(log("analyse.err"));
        const std::string prefix = "corvane-analyse: ";
        ASSERT_EQ(analyseErr.substr(0, prefix.size()), prefix) << analyseErr;
        // No display: the refusal goes to standard error alone.
        Process& p = start_client("corvane", {Paths::corvane(), "--reference", tmp("ref.wav"), test});
        ASSERT_TRUE(p.wait_exit(20)) << "the program runs on a pair it should refuse";
        EXPECT_TRUE(p.exited_normally() && p.exit_code() == 1) << p.describe_status();
        EXPECT_EQ(read_file(log("corvane.err")), "corvane: " + analyseErr.substr(prefix.size()));
        EXPECT_EQ(read_file(log("corvane.out")), "");
        std::remove(log("corvane.err").c_str());
        std::remove(log("corvane.out").c_str());
        std::remove(log("analyse.err").c_str());
    }
}

}  // namespace
}  // namespace e2e
