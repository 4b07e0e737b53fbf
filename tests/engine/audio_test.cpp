// Guards the audio callback: bit-exact pass-through, the two-block history
// slide and its float rounding, safe storage of non-finite samples, the
// shared_.ready pacing, the over/underflow message, and a history that reaches the
// display whole while the callback runs on another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "engine/audio.h"
#include "engine/audio_shared.h"
#include "engine/history.h"

namespace {

constexpr unsigned kN = static_cast<unsigned>(g_bufferSize);

class AudioCallback : public ::testing::Test {
protected:
    void SetUp() override { shared_.history.alloc(); }
    void TearDown() override { shared_.history.release(); }

    // The counters and flag back to their start, as a new stream finds them.
    void restart_counts() {
        shared_.nframe = 0;
        shared_.frameSkip = kDefaultFrameSkip;
        shared_.ready = false;
    }

    AudioShared shared_;

    // One callback; returns the output block.
    std::vector<double> run(const std::vector<double>& in, RtAudioStreamStatus status = 0) {
        std::vector<double> out(kN, -12345.0);
        std::vector<double> input = in;
        EXPECT_EQ(callme(out.data(), input.data(), kN, 0.0, status, &shared_), 0);
        return out;
    }
};

// A block with values that do not fit a float and a distinct pattern per seed.
std::vector<double> block(int seed) {
    std::vector<double> b(kN);
    for (unsigned i = 0; i < kN; ++i) {
        b[i] = std::sin(0.001 * (i + 1) * (seed + 1)) / 3.0 + 1e-12 * seed;
    }
    return b;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST_F(AudioCallback, OutputIsTheInputBitForBit) {
    std::vector<double> in = block(1);
    in[0] = std::numeric_limits<double>::quiet_NaN();
    in[1] = -std::numeric_limits<double>::infinity();
    in[2] = 1e300;
    in[3] = -0.0;
    in[4] = std::numeric_limits<double>::denorm_min();
    const std::vector<double> out = run(in);
    for (unsigned i = 0; i < kN; ++i) {
        ASSERT_TRUE(same_bits(out[i], in[i])) << "sample " << i;
    }
}

TEST_F(AudioCallback, HistorySlidesOneBlockPerCallbackRoundedToFloat) {
    const std::vector<double> a = block(1), b = block(2), c = block(3);

    run(a);
    const float* h = shared_.history.take();
    for (unsigned i = 0; i < kN; ++i) {
        ASSERT_EQ(h[i], 0.0f) << "older half before the second block, " << i;
        ASSERT_EQ(h[kN + i], static_cast<float>(a[i])) << i;
    }

    run(b);
    h = shared_.history.take();
    for (unsigned i = 0; i < kN; ++i) {
        ASSERT_EQ(h[i], static_cast<float>(a[i])) << i;
        ASSERT_EQ(h[kN + i], static_cast<float>(b[i])) << i;
    }

    run(c);
    h = shared_.history.take();
    for (unsigned i = 0; i < kN; ++i) {
        ASSERT_EQ(h[i], static_cast<float>(b[i])) << i;
        ASSERT_EQ(h[kN + i], static_cast<float>(c[i])) << i;
    }
    // The rounding is to the nearest float, not a truncation.
    EXPECT_NE(static_cast<double>(h[kN + 10]), c[10]);
    EXPECT_LE(std::fabs(h[kN + 10] - c[10]), std::ldexp(std::fabs(c[10]), -24));
}

TEST_F(AudioCallback, HistoryTakenLateHoldsTheLatestTwoBlocks) {
    run(block(1));
    run(block(2));
    run(block(3));
    const float* h = shared_.history.take();
    EXPECT_EQ(h[0], static_cast<float>(block(2)[0]));
    EXPECT_EQ(h[kN], static_cast<float>(block(3)[0]));
    // Nothing new published: the same history again.
    EXPECT_EQ(shared_.history.take(), h);
}

TEST_F(AudioCallback, SampleThatIsNotAFloatEntersTheHistoryAsZero) {
    const double flt_max = std::numeric_limits<float>::max();
    const double half_ulp_above = 0x1.ffffffp127;  // rounds to infinity
    struct Case {
        double in;
        float stored;
    };
    const Case cases[] = {
        {std::numeric_limits<double>::quiet_NaN(), 0.0f},
        {std::numeric_limits<double>::infinity(), 0.0f},
        {-std::numeric_limits<double>::infinity(), 0.0f},
        {1e39, 0.0f},
        {-1e300, 0.0f},
        {half_ulp_above, 0.0f},
        {-half_ulp_above, 0.0f},
        {flt_max, std::numeric_limits<float>::max()},
        {std::nextafter(half_ulp_above, 0.0), std::numeric_limits<float>::max()},
        {-flt_max, -std::numeric_limits<float>::max()},
        {1e-50, 0.0f},
        {0.25, 0.25f},
    };
    std::vector<double> in(kN, 0.5);
    for (size_t k = 0; k < std::size(cases); ++k) in[k] = cases[k].in;
    const std::vector<double> out = run(in);
    const float* h = shared_.history.take();
    for (size_t k = 0; k < std::size(cases); ++k) {
        EXPECT_EQ(h[kN + k], cases[k].stored) << "case " << k << " input " << cases[k].in;
        EXPECT_TRUE(same_bits(out[k], in[k])) << "case " << k;
    }
    EXPECT_EQ(h[kN + std::size(cases)], 0.5f);

    // The bad block slides into the older half still clean.
    run(block(1));
    h = shared_.history.take();
    for (size_t k = 0; k < std::size(cases); ++k) {
        EXPECT_EQ(h[k], cases[k].stored) << "case " << k;
    }
}

TEST_F(AudioCallback, ReadyRisesOnEveryFrameSkipthCallback) {
    struct Case {
        int32_t skip;
        std::vector<bool> raised;
    };
    const Case cases[] = {
        {1, {true, true, true, true, true, true}},
        {3, {false, false, true, false, false, true, false, false, true}},
        {5, {false, false, false, false, true, false, false, false, false, true}},
    };
    for (const Case& c : cases) {
        restart_counts();
        shared_.frameSkip = c.skip;
        for (size_t k = 0; k < c.raised.size(); ++k) {
            run(block(0));
            EXPECT_EQ(shared_.ready.load(), c.raised[k]) << "skip " << c.skip << ", callback " << k + 1;
            shared_.ready = false;  // as the display does at the end of a frame
        }
        EXPECT_EQ(shared_.nframe.load(), static_cast<int64_t>(c.raised.size()));
    }
}

TEST_F(AudioCallback, CallbackNeverClearsReadyAndSkipChangesKeepTheCount) {
    shared_.frameSkip = 3;
    run(block(0));
    run(block(0));
    run(block(0));
    ASSERT_TRUE(shared_.ready.load());
    run(block(0));  // callback 4: not a multiple, the flag stays set
    EXPECT_TRUE(shared_.ready.load());

    shared_.ready = false;
    shared_.frameSkip = 5;  // the count goes on from 4: next raise at 5
    run(block(0));
    EXPECT_TRUE(shared_.ready.load());
    shared_.ready = false;
    shared_.frameSkip = 2;  // from 5: raise at 6
    run(block(0));
    EXPECT_TRUE(shared_.ready.load());
}

TEST_F(AudioCallback, OverOrUnderflowPrintsOneMessagePerAffectedCallback) {
    const std::vector<double> in = block(4);
    ::testing::internal::CaptureStdout();
    std::vector<double> out = run(in, RTAUDIO_INPUT_OVERFLOW);
    run(in, 0);
    run(in, RTAUDIO_OUTPUT_UNDERFLOW);
    run(in, RTAUDIO_INPUT_OVERFLOW | RTAUDIO_OUTPUT_UNDERFLOW);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed,
              "Stream over/underflow detected.\n"
              "Stream over/underflow detected.\n"
              "Stream over/underflow detected.\n");
    // The flagged block is still passed through and stored.
    for (unsigned i = 0; i < kN; ++i) ASSERT_TRUE(same_bits(out[i], in[i]));
    EXPECT_EQ(shared_.history.take()[kN + 7], static_cast<float>(in[7]));
    EXPECT_EQ(shared_.nframe.load(), 4);
}

// The callback on its own thread publishes blocks whose samples all carry the
// block number; every history the display takes must be one whole hand-over:
// block k - 1 in the older half, block k in the newer, k never going back.
TEST(HistoryHandOver, DisplayNeverSeesATornHistory) {
    AudioShared shared;
    shared.history.alloc();
    constexpr int kBlocks = 4000;
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<double> in(kN), out(kN);
        for (int k = 1; k <= kBlocks; ++k) {
            std::fill(in.begin(), in.end(), static_cast<double>(k));
            callme(out.data(), in.data(), kN, 0.0, 0, &shared);
        }
        done = true;
    });

    float last = 0.0f;
    long takes = 0;
    bool finished = false;
    while (!finished) {
        finished = done.load();
        const float* h = shared.history.take();
        const float newest = h[kN];
        ASSERT_GE(newest, last);
        for (unsigned i = 0; i < kN; ++i) {
            ASSERT_EQ(h[kN + i], newest) << "newer half torn at " << i;
            ASSERT_EQ(h[i], newest == 0.0f ? 0.0f : newest - 1.0f) << "older half torn at " << i;
        }
        last = newest;
        ++takes;
    }
    audio.join();
    EXPECT_EQ(shared.history.take()[kN], static_cast<float>(kBlocks));
    EXPECT_GT(takes, 1);
    shared.history.release();
}

}  // namespace
