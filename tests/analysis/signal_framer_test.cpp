// Guards the framing and alignment of the analysis core: frame k's result is
// the model's delivery at call k + 1 of a model fed frame k (built here by
// plain indexing, zero-padded past the end), for every frame start below the
// signal's length, then nothing more; whatever the push block sizes, channel
// count, hop or rate. Also: a click's frames turn start / short / stop and
// only they, stereo coupling, an empty signal, and the refused settings; and
// that samples the model cannot take are analysed as 0 and counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/signal_framer.h"
#include "model/sfb_tables.h"
#include "model/vesk_pam.h"
#include "tests/support/float_bits.h"
#include "tests/support/frame_copy.h"

namespace {

// What one frame's result holds, copied out of the sink's view.
using Got = testsupport::FrameCopy;

// A deterministic signal: faint noise, a tone, and clicks at given samples.
std::vector<float> signal(int64_t n, uint32_t seed, const std::vector<int64_t>& clicks = {}) {
    std::vector<float> x(n);
    uint32_t s = seed;
    for (int64_t i = 0; i < n; ++i) {
        s = s * 1664525u + 1013904223u;
        x[i] = 0.02f * (static_cast<float>(s >> 8) / 8388608.0f - 1.0f) +
               0.1f * static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
    }
    for (int64_t c : clicks)
        if (c < n) x[c] = 0.95f;
    return x;
}

// The core over `chans` (one vector per channel), pushed in blocks of `chunk`.
std::vector<Got> run_core(const AnalysisSettings& st, const std::vector<std::vector<float>>& chans, size_t chunk) {
    SignalFramer framer(st);
    std::vector<Got> out;
    auto sink = [&](const FrameResult& r) {
        EXPECT_EQ(r.bands, static_cast<int>(framer.bands().size()));
        out.push_back(testsupport::copy_frame(r));
    };
    const size_t n = chans[0].size();
    for (size_t at = 0; at < n; at += chunk) {
        const size_t m = std::min(chunk, n - at);
        const float* p[2] = {chans[0].data() + at, chans.back().data() + at};
        framer.push(p, m, sink);
    }
    framer.finish(sink);
    return out;
}

// The oracle: a bare model, frame k built by indexing, one extra zero frame.
std::vector<Got> run_model(const AnalysisSettings& st, const std::vector<std::vector<float>>& chans) {
    VeskPAM pam(st.sampleRate);
    pam.setFFTWinType(st.windowType);
    const int64_t n = static_cast<int64_t>(chans[0].size());
    const int64_t frames = (n + st.hop - 1) / st.hop;
    const int bands = static_cast<int>(pam.numSfbL);
    std::vector<Got> out;
    std::vector<float> ratio[2] = {std::vector<float>(1024), std::vector<float>(1024)};
    for (int64_t k = 0; k <= frames; ++k) {
        std::vector<float> in(2048 * st.channels, 0.0f);
        for (int c = 0; c < st.channels; ++c)
            for (int64_t i = 0; i < 2048; ++i)
                if (k < frames && k * st.hop + i < n) in[2048 * c + i] = chans[c][k * st.hop + i];
        Got g{k - 1, (k - 1) * st.hop, double((k - 1) * st.hop) / st.sampleRate, {0, 0}, {0, 0}, {}, {}, {}};
        float* rp[2] = {ratio[0].data(), ratio[1].data()};
        pam.PsychoAcousticModel(in.data(), g.pe, rp, g.type, st.channels);
        if (k == 0) continue;
        for (int c = 0; c < st.channels; ++c) {
            g.energy[c].assign(pam.enOutL[c], pam.enOutL[c] + bands);
            g.threshold[c].assign(pam.thmOutL[c], pam.thmOutL[c] + bands);
            int line = 0;
            for (int b = 0; b < bands; ++b) {
                g.ratio[c].push_back(ratio[c][line]);
                line += static_cast<int>(pam.sfbWidthL[b]);
            }
        }
        out.push_back(std::move(g));
    }
    return out;
}

void expect_same(const std::vector<Got>& core, const std::vector<Got>& model, int channels) {
    ASSERT_EQ(core.size(), model.size());
    for (size_t k = 0; k < core.size(); ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        EXPECT_EQ(core[k].index, static_cast<int64_t>(k));
        EXPECT_EQ(core[k].start, model[k].start);
        EXPECT_EQ(core[k].time, model[k].time);
        for (int c = 0; c < channels; ++c) {
            EXPECT_EQ(core[k].type[c], model[k].type[c]);
            EXPECT_EQ(bits(core[k].pe[c]), bits(model[k].pe[c]));
            EXPECT_EQ(firstBitDifference(core[k].energy[c], model[k].energy[c]), -1);
            EXPECT_EQ(firstBitDifference(core[k].threshold[c], model[k].threshold[c]), -1);
            EXPECT_EQ(firstBitDifference(core[k].ratio[c], model[k].ratio[c]), -1);
        }
    }
}

struct Case {
    int rate, channels, hop, window;
    int64_t length;
    size_t chunk;
};

class FramerAgainstModel : public ::testing::TestWithParam<Case> {};

TEST_P(FramerAgainstModel, EachFrameGetsTheModelsNextDelivery) {
    const Case& t = GetParam();
    const AnalysisSettings st{t.rate, t.channels, t.hop, t.window};
    std::vector<std::vector<float>> chans = {signal(t.length, 7, {9000, 20011})};
    if (t.channels == 2) chans.push_back(signal(t.length, 99));
    const auto model = run_model(st, chans);
    ASSERT_EQ(model.size(), static_cast<size_t>((t.length + t.hop - 1) / t.hop));
    expect_same(run_core(st, chans, t.chunk), model, t.channels);
}

// Lengths on, just past and just short of frame boundaries; blocks smaller
// than, equal to and larger than a frame; every window; stereo.
INSTANTIATE_TEST_SUITE_P(Cases, FramerAgainstModel,
                         ::testing::Values(Case{44100, 1, 1024, 0, 30000, 4096}, Case{44100, 1, 1024, 1, 2048, 1},
                                           Case{44100, 1, 1024, 2, 2049, 300}, Case{48000, 2, 1024, 3, 24576, 2048},
                                           Case{48000, 2, 777, 0, 25001, 5000}, Case{32000, 1, 2048, 0, 20480, 999},
                                           Case{8000, 2, 1, 0, 2100, 64}, Case{96000, 1, 2047, 0, 1, 1}));

TEST(SignalFramer, EveryRateMatchesTheModel) {
    for (int r = 0; r < kNumSampleRates; ++r) {
        const AnalysisSettings st{static_cast<int>(SampleFreq[r]), 2, 1024, 0};
        SCOPED_TRACE(st.sampleRate);
        const std::vector<std::vector<float>> chans = {signal(5000, 11, {3000}), signal(5000, 12)};
        expect_same(run_core(st, chans, 1500), run_model(st, chans), 2);
    }
}

// A sample that is NaN, infinite or of magnitude 2^31 or more is analysed as
// 0: the frames are bit for bit those of the model fed the signal with 0 in
// its place, every value is finite, and each such sample is counted once
// (however many frames hold it) with the earliest index, over both channels.
// The largest magnitude below the bound passes unchanged.
TEST(SignalFramer, SamplesTheModelCannotTakeAreAnalysedAsZero) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float kept = std::nextafter(0x1p31f, 0.0f);
    struct Sample {
        int channel;
        int64_t at;
        float value;
    };
    struct BadCase {
        AnalysisSettings st;
        int64_t length;
        size_t chunk;
        std::vector<Sample> samples;
        int64_t replaced, first;
    };
    const BadCase cases[] = {
        {{44100, 1, 1024, 0},
         20000,
         4096,
         {{0, 3000, kept},
          {0, 3001, -kept},
          {0, 5000, nan},
          {0, 5001, inf},
          {0, 9000, -inf},
          {0, 12000, 1e17f},
          {0, 15000, 0x1p31f},
          {0, 15001, -0x1p31f}},
         6,
         5000},
        // The later channel's sample is the earlier one, in the same frames.
        {{48000, 2, 777, 3}, 9000, 1000, {{0, 4000, nan}, {1, 3990, -1e30f}, {1, 8999, inf}}, 3, 3990},
        // Frames that do not overlap; the first and the last sample.
        {{32000, 1, 2048, 1}, 8192, 8192, {{0, 0, -inf}, {0, 8191, 1e38f}}, 2, 0},
        // Every sample in 2048 frames.
        {{44100, 1, 1, 2}, 2100, 700, {{0, 10, nan}, {0, 2099, 0x1p40f}}, 2, 10},
    };
    for (const BadCase& t : cases) {
        SCOPED_TRACE("hop " + std::to_string(t.st.hop));
        std::vector<std::vector<float>> chans(t.st.channels), zeroed;
        for (int c = 0; c < t.st.channels; ++c) chans[c] = signal(t.length, 40 + c);
        zeroed = chans;
        for (const Sample& b : t.samples) {
            chans[b.channel][b.at] = b.value;
            zeroed[b.channel][b.at] = model_takes(b.value) ? b.value : 0.0f;
        }

        SignalFramer framer(t.st);
        std::vector<Got> core;
        const auto sink = [&](const FrameResult& r) { core.push_back(testsupport::copy_frame(r)); };
        for (size_t at = 0; at < chans[0].size(); at += t.chunk) {
            const float* p[2] = {chans[0].data() + at, chans.back().data() + at};
            framer.push(p, std::min(t.chunk, chans[0].size() - at), sink);
        }
        framer.finish(sink);
        expect_same(core, run_model(t.st, zeroed), t.st.channels);
        EXPECT_EQ(framer.replaced().count, t.replaced);
        EXPECT_EQ(framer.replaced().first, t.first);
        for (const Got& g : core)
            for (int c = 0; c < t.st.channels; ++c) {
                EXPECT_TRUE(std::isfinite(g.pe[c])) << "frame " << g.index;
                for (const auto* column : {&g.energy[c], &g.threshold[c], &g.ratio[c]})
                    for (float v : *column) ASSERT_TRUE(std::isfinite(v)) << "frame " << g.index;
            }

        // The next signal starts its own count.
        const float* p[2] = {zeroed[0].data(), zeroed.back().data()};
        framer.push(p, zeroed[0].size(), [](const FrameResult&) {});
        framer.finish([](const FrameResult&) {});
        EXPECT_EQ(framer.replaced().count, 0);
        EXPECT_EQ(framer.replaced().first, -1);
    }
}

TEST(SignalFramer, EmptySignalHasNoFrames) {
    SignalFramer framer({44100, 2, 1024, 0});
    int calls = 0;
    framer.finish([&](const FrameResult&) { ++calls; });
    EXPECT_EQ(calls, 0);
}

// room(): after n samples the model has run on the m(n) frames whose 2048
// samples are in, m(n) = (n - 2048) / hop + 1 (0 below 2048), so it next runs
// 2048 + m(n) * hop - n samples on; a push delivers the results of its runs
// but the first (a result comes one call late). Pushes one short of the room
// deliver nothing; the sample that fills it runs the model.
TEST(SignalFramer, RoomIsTheSamplesUntilTheModelNextRuns) {
    const auto runs = [](int64_t n, int hop) { return n < kFrameLength ? 0 : (n - kFrameLength) / hop + 1; };
    for (const int hop : {1, 441, 1024, 2047, 2048}) {
        SignalFramer framer({44100, 2, hop, 0});
        const std::vector<float> x = signal(2 * 20000, 5);
        int64_t n = 0;
        int delivered = 0;
        const auto sink = [&](const FrameResult&) { ++delivered; };
        // -1: one short of the room; 0: exactly the room; else that many.
        for (const int64_t given : {-1, 1, -1, 0, 700, -1, 1, 3000, 0, -1, 1, 2047, 5}) {
            const int64_t before = runs(n, hop);
            ASSERT_EQ(framer.room(), kFrameLength + before * hop - n) << "hop " << hop << " after " << n;
            const int64_t block = given == -1 ? framer.room() - 1 : given == 0 ? framer.room() : given;
            delivered = 0;
            framer.push_interleaved(&x[static_cast<size_t>(2 * n)], static_cast<size_t>(block), sink);
            n += block;
            const int64_t after = runs(n, hop);
            EXPECT_EQ(delivered, std::max<int64_t>(after - 1, 0) - std::max<int64_t>(before - 1, 0))
                << "hop " << hop << ", " << block << " samples to " << n;
            if (given == -1) {
                EXPECT_EQ(after, before) << "hop " << hop << " at " << n;
            }
        }
    }
}

// A click on faint noise: the frame whose short blocks see it is short, the
// one before it start and the one after stop; every other frame is normal,
// up to the last two, where the zero padding after the end is itself a
// fall in high-frequency energy that the model takes for an attack.
TEST(SignalFramer, ClickTurnsOnlyItsFramesShort) {
    const int64_t click = 10 * 1024 + 1000;  // in frame 10's short blocks only
    std::vector<float> x(30 * 1024);
    uint32_t s = 3;
    for (float& v : x) {
        s = s * 1664525u + 1013904223u;
        v = 0.005f * (static_cast<float>(s >> 8) / 8388608.0f - 1.0f);
    }
    x[click] = 0.9f;
    const auto got = run_core({44100, 1, 1024, 0}, {x}, 512);
    ASSERT_EQ(got.size(), 30u);
    EXPECT_EQ(got[29].type[0], 2);
    for (const Got& g : got) {
        if (g.index >= 28) break;
        const long want = g.index == 9 ? 1 : g.index == 10 ? 2 : g.index == 11 ? 3 : 0;
        EXPECT_EQ(g.type[0], want) << "frame " << g.index;
    }
}

// Stereo: a click in one channel switches both channels' frames.
TEST(SignalFramer, StereoBlockTypesAreCoupled) {
    const int64_t n = 20 * 1024;
    const std::vector<float> quiet = signal(n, 5), clicked = signal(n, 6, {10 * 1024 + 1000});
    const auto got = run_core({44100, 2, 1024, 0}, {quiet, clicked}, 4096);
    const auto alone = run_core({44100, 1, 1024, 0}, {quiet}, 4096);
    bool anyShort = false;
    for (size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].type[0], got[k].type[1]) << "frame " << k;
        anyShort = anyShort || got[k].type[0] == 2;
        if (k + 2 < got.size()) {  // before the padded tail (see above)
            EXPECT_EQ(alone[k].type[0], 0) << "frame " << k;
        }
    }
    EXPECT_TRUE(anyShort);
}

TEST(SignalFramer, RefusesWhatTheModelCannotDo) {
    struct Bad {
        AnalysisSettings st;
        const char* says;
    };
    const Bad bad[] = {
        {{44000, 1, 1024, 0}, "44000 Hz is not supported; supported rates (Hz): 96000, 88200"},
        {{44100, 3, 1024, 0}, "3 channels"},
        {{44100, 0, 1024, 0}, "0 channels"},
        {{44100, 1, 0, 0}, "hop of 0 samples"},
        {{44100, 1, 2049, 0}, "hop of 2049 samples"},
        {{44100, 1, 1024, 4}, "window type 4"},
    };
    for (const Bad& b : bad) {
        try {
            SignalFramer framer(b.st);
            ADD_FAILURE() << "accepted: " << b.says;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(b.says), std::string::npos) << e.what();
        }
    }
}

}  // namespace
