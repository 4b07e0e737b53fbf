// Guards the comparison core: its reference rows are SignalFramer's for the
// reference alone; its noise is bit for bit the energy SignalFramer reports
// for the noise signal (test - reference, the test's tail past the
// reference's end included); its NMR is 10 log10(noise / threshold) taken in
// long double (single precision would miss) with the -200 floor; whatever
// the push sizes, hop, window, rate or channels. The summary's figures
// against sums made here from the frames. The test's samples whose noise the
// model cannot take: counted, and the rows those of a test equal to the
// reference there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "analysis/band_db.h"
#include "analysis/nmr_framer.h"
#include "analysis/nmr_summary.h"
#include "analysis/signal_framer.h"
#include "tests/support/float_bits.h"
#include "tests/support/frame_copy.h"

namespace {

using testsupport::FrameCopy;

struct Row {
    FrameCopy reference;
    std::vector<float> noise[2], nmr[2];
};

// Interleaved: a tone per channel, faint noise, clicks.
std::vector<float> signal(int64_t frames, int channels, uint32_t seed) {
    std::vector<float> x(static_cast<size_t>(frames * channels));
    for (int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            seed = seed * 1664525u + 1013904223u;
            float v = 0.2f * static_cast<float>(std::sin(0.031 * (c + 1) * static_cast<double>(i))) +
                      0.01f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
            if (i % 3001 == 1500) v = 0.9f;
            x[static_cast<size_t>(i * channels + c)] = v;
        }
    return x;
}

std::vector<FrameCopy> alone(const AnalysisSettings& s, const std::vector<float>& x) {
    SignalFramer framer(s);
    std::vector<FrameCopy> out;
    const SignalFramer::Sink sink = [&](const FrameResult& r) { out.push_back(testsupport::copy_frame(r)); };
    framer.push_interleaved(x.data(), x.size() / s.channels, sink);
    framer.finish(sink);
    return out;
}

struct Case {
    const char* name;
    int rate, channels, hop, window;
    int64_t refFrames, testFrames;  // the test aligned; past refFrames only its tail counts
    size_t chunk;
};

class AgainstSignalFramer : public ::testing::TestWithParam<Case> {};

TEST_P(AgainstSignalFramer, ReferenceRowsNoiseAndNmr) {
    const Case t = GetParam();
    const AnalysisSettings s{t.rate, t.channels, t.hop, t.window};
    const size_t ch = static_cast<size_t>(t.channels);
    const std::vector<float> ref = signal(t.refFrames, t.channels, 1);
    std::vector<float> test = signal(t.testFrames, t.channels, 1);
    const std::vector<float> extra = signal(t.testFrames, t.channels, 2);
    for (size_t i = 0; i < test.size(); ++i) test[i] += 0.003f * extra[i];

    // The test as the framer gets it: over the reference, zeros past its end.
    std::vector<float> aligned(ref.size(), 0.0f);
    std::copy(test.begin(), test.begin() + static_cast<std::ptrdiff_t>(std::min(test.size(), ref.size())),
              aligned.begin());
    const size_t tailFrames = test.size() > ref.size() ? (test.size() - ref.size()) / ch : 0;

    NmrFramer framer(s);
    std::vector<Row> rows;
    NmrSummary summary(t.channels, static_cast<int>(framer.bands().size()));
    const NmrFramer::Sink sink = [&](const NmrFrame& f) {
        Row r{testsupport::copy_frame(*f.reference), {}, {}};
        for (int c = 0; c < t.channels; ++c) {
            r.noise[c].assign(f.noise[c], f.noise[c] + f.reference->bands);
            r.nmr[c].assign(f.nmr[c], f.nmr[c] + f.reference->bands);
        }
        rows.push_back(r);
        summary.add(f);
    };
    const size_t frames = ref.size() / ch;
    for (size_t at = 0; at < frames; at += t.chunk) {
        const size_t n = std::min(t.chunk, frames - at);
        framer.push_interleaved(&ref[at * ch], &aligned[at * ch], n, sink);
    }
    framer.finish(tailFrames > 0 ? &test[ref.size()] : nullptr, tailFrames, sink);

    // The noise signal over the reference and the tail, as a signal of its own.
    std::vector<float> noise(std::max(ref.size(), test.size()), 0.0f);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = (i < test.size() ? test[i] : 0.0f) - (i < ref.size() ? ref[i] : 0.0f);
    const std::vector<FrameCopy> want = alone(s, ref);
    const std::vector<FrameCopy> wantNoise = alone(s, noise);

    ASSERT_EQ(rows.size(), want.size());
    ASSERT_LE(rows.size(), wantNoise.size());
    double ratio[2] = {0, 0};
    int64_t disturbed[2] = {0, 0};
    float largest[2] = {kFloorDb, kFloorDb};
    for (size_t k = 0; k < rows.size(); ++k) {
        const Row& r = rows[k];
        EXPECT_EQ(r.reference.index, static_cast<int64_t>(k));
        EXPECT_EQ(r.reference.time, want[k].time);
        for (int c = 0; c < t.channels; ++c) {
            EXPECT_EQ(r.reference.type[c], want[k].type[c]) << k;
            EXPECT_EQ(bits(r.reference.pe[c]), bits(want[k].pe[c])) << k;
            EXPECT_EQ(firstBitDifference(r.reference.energy[c], want[k].energy[c]), -1) << k;
            EXPECT_EQ(firstBitDifference(r.reference.threshold[c], want[k].threshold[c]), -1) << k;
            EXPECT_EQ(firstBitDifference(r.noise[c], wantNoise[k].energy[c]), -1) << "frame " << k << " channel " << c;
            float top = kFloorDb;
            for (size_t b = 0; b < r.nmr[c].size(); ++b) {
                const float n = r.noise[c][b], thr = r.reference.threshold[c][b];
                const float db = n < 1e-20f ? -200.0f
                                            : static_cast<float>(10.0L * std::log10(static_cast<long double>(n) /
                                                                                    static_cast<long double>(thr)));
                EXPECT_EQ(bits(r.nmr[c][b]), bits(db)) << "frame " << k << " band " << b;
                if (n >= 1e-20f) ratio[c] += static_cast<double>(n) / thr;
                top = std::max(top, db);
            }
            disturbed[c] += top > 0.0f;
            largest[c] = std::max(largest[c], top);
        }
    }
    for (int c = 0; c < t.channels; ++c) {
        const NmrChannelSummary got = summary.channel(c);
        const double cells = static_cast<double>(rows.size()) * framer.bands().size();
        EXPECT_EQ(got.frames, static_cast<int64_t>(rows.size()));
        EXPECT_NEAR(got.meanNmrDb, 10.0 * std::log10(ratio[c] / cells), 1e-9);
        EXPECT_DOUBLE_EQ(got.disturbedShare, static_cast<double>(disturbed[c]) / rows.size());
        EXPECT_EQ(got.maxNmrDb, largest[c]);
        ASSERT_GE(got.maxFrame, 0);
        EXPECT_EQ(rows[static_cast<size_t>(got.maxFrame)].nmr[c][static_cast<size_t>(got.maxBand)], largest[c]);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AgainstSignalFramer,
                         ::testing::Values(Case{"stereo_hop_1024", 44100, 2, 1024, 0, 30000, 30000, 8192},
                                           Case{"mono_test_longer", 48000, 1, 700, 1, 20000, 23000, 333},
                                           Case{"stereo_test_shorter", 32000, 2, 2048, 2, 25000, 15000, 4096},
                                           Case{"mono_hop_1_short", 8000, 1, 1, 3, 2500, 4600, 100},
                                           Case{"stereo_tail_of_one_frame", 96000, 2, 441, 0, 9000, 9000 + 2047, 1000},
                                           Case{"shorter_than_a_frame", 22050, 1, 512, 0, 1000, 1500, 7}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A test equal to the reference: every noise is 0 and every NMR the floor;
// the summary's mean and largest are the floor, no frame disturbed.
TEST(Identical, NoiseZeroAndTheFloorEverywhere) {
    const AnalysisSettings s{44100, 2, 1024, 0};
    const std::vector<float> x = signal(20000, 2, 4);
    NmrFramer framer(s);
    NmrSummary summary(2, static_cast<int>(framer.bands().size()));
    int64_t frames = 0;
    const NmrFramer::Sink sink = [&](const NmrFrame& f) {
        for (int c = 0; c < 2; ++c)
            for (int b = 0; b < f.reference->bands; ++b) {
                EXPECT_EQ(bits(f.noise[c][b]), bits(0.0f));
                EXPECT_EQ(f.nmr[c][b], kFloorDb);
            }
        summary.add(f);
        ++frames;
    };
    framer.push_interleaved(x.data(), x.data(), 20000, sink);
    framer.finish(nullptr, 0, sink);
    EXPECT_EQ(frames, (20000 + 1023) / 1024);
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(summary.channel(c).meanNmrDb, kFloorDb);
        EXPECT_EQ(summary.channel(c).disturbedShare, 0.0);
        EXPECT_EQ(summary.channel(c).maxNmrDb, kFloorDb);
    }
}

// NaN, infinite and huge test samples, one where the reference is NaN as
// well (the reference's to count), one in the tail within the last frame and
// one past it (never analysed): five counted, the first at 2999, and every
// row as if the test equalled the reference at those samples (the tail's:
// 0). The count is the pair's until the next push.
TEST(TestReplaced, CountedWhereTheNoiseIsZeroAndTheRowsAsIfEqual) {
    const AnalysisSettings s{44100, 2, 1024, 0};
    const int64_t frames = 10000, tail = 3000;
    std::vector<float> ref = signal(frames, 2, 1), test = signal(frames + tail, 2, 3);
    for (int64_t i = 0; i < frames * 2; ++i)
        test[static_cast<size_t>(i)] = ref[static_cast<size_t>(i)] + 0.01f * test[static_cast<size_t>(i)];
    std::vector<float> equal = test;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Bad {
        int64_t frame;
        int channel;
        float value;
    };
    for (const Bad& b : {Bad{3000, 0, nan}, Bad{2999, 1, inf}, Bad{4000, 1, -inf}, Bad{5000, 0, 3e9f},
                         Bad{frames + 10, 0, nan}, Bad{frames + 2000, 1, nan}}) {
        const size_t at = static_cast<size_t>(b.frame * 2 + b.channel);
        test[at] = b.value;
        equal[at] = b.frame < frames ? ref[at] : 0.0f;
    }
    ref[6000 * 2 + 1] = test[6000 * 2 + 1] = equal[6000 * 2 + 1] = nan;

    auto run = [&](NmrFramer& framer, const std::vector<float>& t) {
        std::vector<std::vector<float>> noise;
        const NmrFramer::Sink sink = [&](const NmrFrame& f) {
            for (int c = 0; c < 2; ++c) noise.emplace_back(f.noise[c], f.noise[c] + f.reference->bands);
        };
        for (int64_t at = 0; at < frames; at += 4096) {
            const size_t n = static_cast<size_t>(std::min<int64_t>(4096, frames - at));
            framer.push_interleaved(&ref[static_cast<size_t>(at * 2)], &t[static_cast<size_t>(at * 2)], n, sink);
        }
        framer.finish(&t[static_cast<size_t>(frames * 2)], static_cast<size_t>(tail), sink);
        return noise;
    };
    NmrFramer framer(s), oracle(s);
    const auto got = run(framer, test), want = run(oracle, equal);
    EXPECT_EQ(framer.test_replaced().count, 5);
    EXPECT_EQ(framer.test_replaced().first, 2999);
    EXPECT_EQ(framer.replaced().count, 1);
    EXPECT_EQ(oracle.test_replaced().count, 0);
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < got.size(); ++k) EXPECT_EQ(firstBitDifference(got[k], want[k]), -1) << k;

    ref[6000 * 2 + 1] = equal[6000 * 2 + 1] = 0.0f;
    run(framer, equal);
    EXPECT_EQ(framer.test_replaced().count, 0);
    EXPECT_EQ(framer.test_replaced().first, -1);
}

TEST(NmrDb, FloorBelowTheSmallestPowerAndDoublePrecisionAbove) {
    struct Value {
        float noise, threshold, want;
    };
    const Value cases[] = {
        {0.0f, 1.0f, -200.0f},
        {9.99e-21f, 1e-30f, -200.0f},
        {1e-20f, 1e-20f, 0.0f},
        {1.0f, 10.0f, -10.0f},
        // Divided in float first, these would read -1.7609124 and -0.7255066.
        {2.0f, 3.0f, -1.7609125f},
        {11.0f, 13.0f, -0.72550666f},
    };
    for (const Value& v : cases) EXPECT_EQ(bits(nmr_db(v.noise, v.threshold)), bits(v.want)) << v.noise;
}

}  // namespace
