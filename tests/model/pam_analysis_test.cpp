// Guards one PsychoAcousticModel call and the state it carries: argument
// checks, the transforms against a double-precision DFT, silence test,
// all-zero frame, unpredictability histories, pre-echo limits, the block-type
// state machine with its delayed PE, two-channel coupling and ratio limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <stdexcept>
#include <vector>

#include "model/pam_rules.h"
#include "model/vesk_fft.h"
#include "model/vesk_pam.h"
#include "tests/model/pam_test_signals.h"

namespace {

using pamtest::Call;
using pamtest::kFrame;
using pamtest::run;

class PamCall : public ::testing::Test {
protected:
    VeskPAM pam{44100};
    uint32_t seed = 12345;
};

TEST_F(PamCall, ChannelCountOtherThanOneOrTwoIsRefused) {
    std::vector<float> x(3 * kFrame, 0.0f);
    float pe[3];
    std::vector<float> r(3 * 1024);
    float* ratio[3] = {r.data(), r.data() + 1024, r.data() + 2048};
    long type[3];
    for (int channels : {0, 3, -1})
        EXPECT_THROW(pam.PsychoAcousticModel(x.data(), pe, ratio, type, channels), std::invalid_argument) << channels;
}

// The display hands over its 4096-sample history with one channel: only the
// first 2048 samples belong to the frame.
TEST_F(PamCall, ReadsOnlyTheFrameOfEachChannel) {
    VeskPAM other(44100);
    std::vector<float> history = pamtest::noise(0.3f, seed, 2 * kFrame);
    std::vector<float> poisoned = history;
    for (int i = kFrame; i < 2 * kFrame; ++i) poisoned[i] = std::numeric_limits<float>::quiet_NaN();
    for (int call = 0; call < 3; ++call) {
        const Call a = run(pam, history);
        const Call b = run(other, poisoned);
        EXPECT_EQ(a.pe[0], b.pe[0]);
        EXPECT_EQ(a.blockType[0], b.blockType[0]);
        EXPECT_EQ(a.ratio[0], b.ratio[0]);
        EXPECT_EQ(pam.peLong[0], other.peLong[0]);
    }
}

std::vector<double> dftPower(const std::vector<double>& x, int lines) {
    const int n = static_cast<int>(x.size());
    std::vector<double> power(lines);
    for (int k = 0; k < lines; ++k) {
        std::complex<double> s = 0.0;
        for (int m = 0; m < n; ++m) s += x[m] * std::polar(1.0, -2.0 * M_PI * double(k) * double(m) / n);
        power[k] = std::norm(s);
    }
    return power;
}

// Long lines of the whole windowed frame, short lines of the eight sub-blocks
// at 448 + 128 w, against a double DFT of the same windowed samples.
TEST_F(PamCall, PowerSpectraMatchADirectDft) {
    const std::vector<float> x = pamtest::add(pamtest::tone(3000.0, 0.4f, 0), pamtest::noise(0.05f, seed));
    run(pam, x);

    std::vector<double> lw(kFrame);
    for (int i = 0; i < kFrame; ++i) lw[i] = double(x[i] * pam.fftWinL[i]);
    const std::vector<double> longPower = dftPower(lw, 1024);
    double peak = 0.0;
    for (double p : longPower) peak = std::max(peak, p);
    for (int k = 0; k < 1024; ++k) ASSERT_NEAR(pam.energyL[k], longPower[k], 2e-6 * peak) << k;

    for (int w = 0; w < 8; ++w) {
        std::vector<double> sw(256);
        for (int i = 0; i < 256; ++i) sw[i] = double(x[448 + 128 * w + i] * pam.fftWinS[i]);
        const std::vector<double> shortPower = dftPower(sw, 128);
        double speak = 0.0;
        for (double p : shortPower) speak = std::max(speak, p);
        for (int k = 0; k < 128; ++k) ASSERT_NEAR(pam.energyS[w][k], shortPower[k], 2e-6 * speak) << w << "," << k;
    }
}

// Silence is a peak below 100/32768. A lone spike inside the short sub-blocks
// is an attack unless the frame is silent, so the delivered block type shows
// the test's verdict on the same call (normal before short is delivered as
// start).
TEST(PamSilence, BoundaryIsStrict) {
    const float boundary = 0.0030517578125f;
    struct Case {
        float peak;
        long delivered;
    };
    const Case cases[] = {
        {boundary, 1}, {-boundary, 1}, {std::nextafter(boundary, 0.0f), 0}, {-std::nextafter(boundary, 0.0f), 0},
        {0.0f, 0},
    };
    for (const Case& c : cases) {
        VeskPAM pam(44100);
        const Call out = run(pam, pamtest::click(1000, c.peak));
        EXPECT_EQ(out.blockType[0], c.delivered) << c.peak;
    }
}

TEST_F(PamCall, AllZeroFrame) {
    const std::vector<float> zeros(kFrame, 0.0f);
    const Call first = run(pam, zeros);
    EXPECT_EQ(first.pe[0], 0.0f);
    EXPECT_EQ(first.blockType[0], 0);
    for (int n = 0; n < 1024; ++n) ASSERT_EQ(first.ratio[0][n], 1.0f) << n;  // start values 1e20 / 1e20

    for (int k = 0; k < 1024; ++k) ASSERT_EQ(pam.unpredL[k], 0.0f);
    for (int b = 0; b < pam.numPartL; ++b) EXPECT_EQ(pam.prevThrL[0][b], pam.quietThrL[b]) << b;
    for (int b = 0; b < pam.numPartS; ++b) EXPECT_EQ(pam.prevThrS[0][b], pam.quietThrS[b]) << b;
    EXPECT_EQ(pam.peLong[0], 0.0f);

    // Band thresholds: width times the smallest per-line quiet share.
    std::vector<float> share;
    for (int b = 0; b < pam.numPartL; ++b)
        share.insert(share.end(), pam.numLinesL[b], pam.quietThrL[b] / float(pam.numLinesL[b]));
    int line = 0;
    for (int sfb = 0; sfb < pam.numSfbL; ++sfb) {
        float lowest = share[line];
        for (int i = 0; i < pam.sfbWidthL[sfb]; ++i) lowest = std::min(lowest, share[line + i]);
        line += static_cast<int>(pam.sfbWidthL[sfb]);
        EXPECT_EQ(pam.enL[0][sfb], 0.0f);
        EXPECT_EQ(pam.thmL[0][sfb], float(pam.sfbWidthL[sfb]) * lowest) << sfb;
    }

    // A band without energy delivers 1 on the next call.
    const Call second = run(pam, zeros);
    for (int n = 0; n < 1024; ++n) ASSERT_EQ(second.ratio[0][n], 1.0f) << n;
    EXPECT_EQ(second.pe[0], 0.0f);
}

TEST_F(PamCall, FirstNonSilentCallIsUnpredictableByOneOverRootTwo) {
    run(pam, pamtest::noise(0.5f, seed));
    for (int k = 0; k < 1024; ++k) {
        if (pam.energyL[k] > 0.0f) {
            ASSERT_NEAR(pam.unpredL[k], 0.70710678, 4e-7) << k;
        }
    }
    // Only sub-block 0 has no short history yet; sub-block 1 follows it.
    int differs = 0;
    for (int k = 0; k < 128; ++k) {
        ASSERT_NEAR(pam.unpredS[0][k], 0.70710678, 4e-7) << k;
        differs += std::fabs(pam.unpredS[1][k] - 0.70710678f) > 1e-3f;
    }
    EXPECT_GT(differs, 64);
    // The long history has one frame now, so the second call predicts.
    run(pam, pamtest::noise(0.5f, seed));
    differs = 0;
    for (int k = 0; k < 1024; ++k) differs += std::fabs(pam.unpredL[k] - 0.70710678f) > 1e-3f;
    EXPECT_GT(differs, 512);
}

// Histories: the long one holds this call's lines (age 0) and the previous
// call's (age 1); the short one runs on across calls, so sub-block 0 of a
// call is predicted from sub-blocks 7 and 6 of the call before.
TEST_F(PamCall, HistoriesCarryAcrossCalls) {
    run(pam, pamtest::noise(0.5f, seed));
    const std::vector<float> prevMag(pam.magHistL[0][0], pam.magHistL[0][0] + 1024);
    const std::vector<float> re7(pam.reHistS[0][0], pam.reHistS[0][0] + 128);
    const std::vector<float> im7(pam.imHistS[0][0], pam.imHistS[0][0] + 128);
    const std::vector<float> mag7(pam.magHistS[0][0], pam.magHistS[0][0] + 128);
    const std::vector<float> re6(pam.reHistS[0][1], pam.reHistS[0][1] + 128);
    const std::vector<float> im6(pam.imHistS[0][1], pam.imHistS[0][1] + 128);
    const std::vector<float> mag6(pam.magHistS[0][1], pam.magHistS[0][1] + 128);
    for (int k = 0; k < 128; ++k) {
        ASSERT_EQ(mag7[k], static_cast<float>(std::sqrt(double(pam.energyS[7][k])))) << k;
        ASSERT_EQ(mag6[k], static_cast<float>(std::sqrt(double(pam.energyS[6][k])))) << k;
    }

    const std::vector<float> x = pamtest::noise(0.5f, seed);
    run(pam, x);
    for (int k = 0; k < 1024; ++k) {
        ASSERT_EQ(pam.magHistL[0][1][k], prevMag[k]) << k;
        ASSERT_EQ(pam.magHistL[0][0][k], static_cast<float>(std::sqrt(double(pam.energyL[k])))) << k;
    }

    VeskFFT fft(256);
    std::vector<float> buf(512, 0.0f);
    for (int i = 0; i < 256; ++i) buf[i] = x[448 + i] * pam.fftWinS[i];
    fft.FFT(buf.data());
    for (int k = 0; k < 128; ++k) {
        const float m0 = static_cast<float>(std::sqrt(double(pam.energyS[0][k])));
        ASSERT_EQ(pam.unpredS[0][k],
                  pam::unpredictability(buf[k], buf[256 + k], m0, re7[k], im7[k], mag7[k], re6[k], im6[k], mag6[k]))
            << k;
    }
}

// The long threshold may rise at most to the previous threshold after short
// blocks and to twice it otherwise, never below the threshold in quiet; the
// start value 1e20 does not bind.
TEST(PamPreEcho, LongThresholdLimit) {
    for (int64_t previousType : {0, 2, 3}) {
        SCOPED_TRACE(previousType);
        VeskPAM pam(44100);
        uint32_t seed = 99;
        run(pam, pamtest::noise(0.05f, seed));
        const std::vector<float> before(pam.prevThrL[0], pam.prevThrL[0] + pam.numPartL);
        pam.blockTypeOld[0] = previousType;
        run(pam, pamtest::noise(0.9f, seed));
        const float factor = previousType == 2 ? 1.0f : 2.0f;
        int bound = 0;
        for (int b = 0; b < pam.numPartL; ++b) {
            const float limit = factor * before[b];
            const float thr = pam.prevThrL[0][b];
            EXPECT_GE(thr, pam.quietThrL[b]) << b;
            EXPECT_LE(thr, std::max(limit, pam.quietThrL[b])) << b;
            bound += thr == limit && limit > pam.quietThrL[b];
        }
        EXPECT_GT(bound, pam.numPartL / 2);
    }

    VeskPAM fresh(44100);
    uint32_t seed = 7;
    run(fresh, pamtest::noise(0.9f, seed));
    int aboveTwo = 0;
    for (int b = 0; b < fresh.numPartL; ++b)
        aboveTwo += fresh.prevThrL[0][b] > 2.0f * fresh.quietThrL[b] && fresh.prevThrL[0][b] > 1e3f;
    EXPECT_GT(aboveTwo, 0);
}

// Every row of the state machine, from a stored type and a frame that wants
// long blocks (silence) or short ones (a click between silences).
TEST(PamBlockType, StateMachineTable) {
    struct Row {
        int64_t stored;
        bool attack;
        long delivered;
        int64_t next;
    };
    const Row rows[] = {
        {0, false, 0, 0}, {0, true, 1, 2}, {2, false, 2, 3}, {2, true, 2, 2}, {3, false, 3, 0}, {3, true, 2, 2},
    };
    for (const Row& r : rows) {
        VeskPAM pam(44100);
        pam.blockTypeOld[0] = r.stored;
        const Call out = run(pam, r.attack ? pamtest::click(1000) : std::vector<float>(kFrame, 0.0f));
        EXPECT_EQ(out.blockType[0], r.delivered) << r.stored << " " << r.attack;
        EXPECT_EQ(pam.blockTypeOld[0], r.next) << r.stored << " " << r.attack;
    }
}

float shortSum(const VeskPAM& pam) {
    float sum = pam.peShort[0][0];
    for (int w = 1; w < 8; ++w) sum = pam.peShort[0][w] + sum;
    return sum;
}

// Short, short, long, long, long from stored type 0 delivers 1, 2, 2, 3, 0;
// the second and third calls deliver the previous call's summed sub-block
// PE, the fourth and fifth its long PE.
TEST(PamBlockType, FiveCallSequenceAndTheDeliveredPe) {
    VeskPAM pam(44100);
    uint32_t seed = 5;
    const std::vector<float> attack = pamtest::add(pamtest::click(1000), pamtest::noise(0.01f, seed));
    std::vector<std::vector<float>> frames = {attack, attack};
    for (int i = 0; i < 3; ++i)
        frames.push_back(pamtest::add(pamtest::tone(1000.0, 0.5f, int64_t(kFrame) * i), pamtest::noise(0.01f, seed)));

    const long wantType[5] = {1, 2, 2, 3, 0};
    float longPe = 0.0f;
    float shortPe = 0.0f;
    for (int call = 0; call < 5; ++call) {
        SCOPED_TRACE(call);
        const Call out = run(pam, frames[call]);
        EXPECT_EQ(out.blockType[0], wantType[call]);
        if (call == 1 || call == 2) {
            EXPECT_EQ(out.pe[0], shortPe);
        }
        if (call == 3 || call == 4) {
            EXPECT_EQ(out.pe[0], longPe);
        }
        longPe = pam.peLong[0];
        shortPe = shortSum(pam);
        EXPECT_NE(longPe, shortPe);
        EXPECT_EQ(pam.peOut[0], call < 2 ? shortPe : longPe);
    }
}

// Two channels: each keeps its own state, and an attack in either makes
// both short.
TEST(PamChannels, TwoChannelsKeepSeparateStateAndCoupleAttacks) {
    uint32_t seed = 77;
    std::vector<std::vector<float>> left, right;
    for (int i = 0; i < 4; ++i) {
        left.push_back(pamtest::add(pamtest::tone(1000.0, 0.5f, int64_t(kFrame) * i), pamtest::noise(0.01f, seed)));
        right.push_back(pamtest::add(pamtest::tone(5000.0, 0.2f, int64_t(kFrame) * i), pamtest::noise(0.02f, seed)));
    }
    VeskPAM both(44100), onlyLeft(44100), onlyRight(44100);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const Call b = run(both, pamtest::concat(left[i], right[i]), 2);
        const Call l = run(onlyLeft, left[i]);
        const Call r = run(onlyRight, right[i]);
        EXPECT_EQ(b.pe[0], l.pe[0]);
        EXPECT_EQ(b.pe[1], r.pe[0]);
        EXPECT_EQ(b.blockType[0], 0);
        EXPECT_EQ(b.blockType[1], 0);
        EXPECT_EQ(b.ratio[0], l.ratio[0]);
        EXPECT_EQ(b.ratio[1], r.ratio[0]);
    }

    // A click in the right channel only.
    const std::vector<float> quiet(kFrame, 0.0f);
    VeskPAM coupled(44100);
    const Call c = run(coupled, pamtest::concat(quiet, pamtest::click(1000)), 2);
    EXPECT_EQ(c.blockType[0], 1);
    EXPECT_EQ(c.blockType[1], 1);
    EXPECT_EQ(coupled.blockTypeOld[0], 2);
    EXPECT_EQ(coupled.blockTypeOld[1], 2);
    VeskPAM single(44100);
    EXPECT_EQ(run(single, quiet).blockType[0], 0);
}

// Ratio per line = threshold / energy of its band, upper limit 1 first, then
// the lower limit: compared in double, stored as the float nearest 1e-6.
TEST_F(PamCall, RatioLimits) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float thm;
        float en;
        float want;
    };
    const Case cases[] = {
        {2.0f, 1.0f, 1.0f},   {1.0f, 0.0f, 1.0f},  // no energy: +inf, limited to 1
        {inf, 1.0f, 1.0f},    {1.0f, 1.0f, 1.0f},
        {0.25f, 1.0f, 0.25f}, {0.0f, 1.0f, 1e-6f},
        {1e-7f, 1.0f, 1e-6f}, {std::nextafter(1e-6f, 0.0f), 1.0f, 1e-6f},
        {1e-6f, 1.0f, 1e-6f}, {std::nextafter(1e-6f, 1.0f), 1.0f, std::nextafter(1e-6f, 1.0f)},
    };
    const int numCases = sizeof cases / sizeof cases[0];
    for (int b = 0; b < numCases; ++b) {
        pam.thmL[0][b] = cases[b].thm;
        pam.enL[0][b] = cases[b].en;
    }
    const Call out = run(pam, std::vector<float>(kFrame, 0.0f));
    int line = 0;
    for (int b = 0; b < pam.numSfbL; ++b) {
        const float want = b < numCases ? cases[b].want : 1.0f;
        for (int i = 0; i < pam.sfbWidthL[b]; ++i, ++line) ASSERT_EQ(out.ratio[0][line], want) << "band " << b;
    }
    EXPECT_EQ(line, 1024);
    EXPECT_EQ(out.ratio[0][1024], -7.0f);  // nothing past the bands in use
}

// With the two zero-width padding bands of 44100 Hz in use, nothing changes
// for the lines and nothing is written past them.
TEST_F(PamCall, BandsOfWidthZero) {
    pam.numSfbL = 51;
    uint32_t s = 3;
    run(pam, pamtest::noise(0.3f, s));
    EXPECT_EQ(pam.enL[0][49], 0.0f);
    EXPECT_EQ(pam.thmL[0][50], 0.0f);

    VeskPAM reference(44100);
    s = 3;
    run(reference, pamtest::noise(0.3f, s));
    const std::vector<float> x = pamtest::noise(0.3f, s);
    const Call out = run(pam, x);
    const Call want = run(reference, x);
    EXPECT_EQ(out.ratio[0], want.ratio[0]);
    EXPECT_EQ(out.ratio[0][1024], -7.0f);
}

}  // namespace
