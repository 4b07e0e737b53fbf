// Guards the model on real signals as a user would check it (a steady tone,
// noise of the same RMS, a click after silence, full-scale square and DC) and
// pins the outputs of a fixed eight-frame signal bit for bit, so that any
// restructuring for speed is shown to leave every value unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "model/vesk_pam.h"
#include "tests/model/pam_test_signals.h"

namespace {

using pamtest::Call;
using pamtest::kFrame;
using pamtest::run;

TEST(PamSignals, SteadyToneStaysLongWithLowPeAndNoiseIsMuchHigher) {
    const float rms = 0.5f / std::sqrt(2.0f);
    VeskPAM tonePam(44100), noisePam(44100);
    uint32_t seed = 1;
    double tonePe = 0.0, noisePe = 0.0;
    for (int i = 0; i < 12; ++i) {
        const Call t = run(tonePam, pamtest::tone(1000.0, 0.5f, int64_t(kFrame) * i));
        const Call n = run(noisePam, pamtest::noise(rms * std::sqrt(3.0f), seed));  // same RMS
        EXPECT_EQ(t.blockType[0], 0) << i;
        if (i >= 2) {
            tonePe += t.pe[0];
            noisePe += n.pe[0];
        }
    }
    tonePe /= 10.0;
    noisePe /= 10.0;
    EXPECT_GT(tonePe, 0.0);
    EXPECT_LT(tonePe, 50.0);
    EXPECT_GT(noisePe, 20.0 * tonePe);
}

// Every output lags one call: the click in frame 4 makes call 4 deliver
// frame 3 as start, call 5 deliver frame 4 as short, then stop and normal.
TEST(PamSignals, ClickAfterSilenceSwitchesToShortBlocks) {
    VeskPAM pam(44100);
    const long want[9] = {0, 0, 0, 0, 1, 2, 3, 0, 0};
    for (int i = 0; i < 9; ++i) {
        const std::vector<float> x = i == 4 ? pamtest::click(1000) : std::vector<float>(kFrame, 0.0f);
        EXPECT_EQ(run(pam, x).blockType[0], want[i]) << "call " << i;
    }
}

TEST(PamSignals, FullScaleSquareAndDcGiveFiniteOutputs) {
    struct Signal {
        const char* name;
        std::vector<float> (*frame)(int);
    };
    const Signal signals[] = {
        {"square",
         [](int i) {
             std::vector<float> x(kFrame);
             for (int k = 0; k < kFrame; ++k) x[k] = ((k + i * kFrame) / 22) % 2 ? -1.0f : 1.0f;
             return x;
         }},
        {"dc", [](int) { return std::vector<float>(kFrame, 1.0f); }},
        {"negative dc", [](int) { return std::vector<float>(kFrame, -1.0f); }},
    };
    for (const Signal& s : signals) {
        SCOPED_TRACE(s.name);
        VeskPAM pam(44100);
        for (int i = 0; i < 6; ++i) {
            const Call out = run(pam, s.frame(i));
            ASSERT_TRUE(std::isfinite(out.pe[0])) << i;
            ASSERT_GE(out.blockType[0], 0);
            ASSERT_LE(out.blockType[0], 3);
            for (int n = 0; n < 1024; ++n) {
                ASSERT_GE(out.ratio[0][n], 1e-6f) << n;
                ASSERT_LE(out.ratio[0][n], 1.0f) << n;
            }
            ASSERT_TRUE(std::isfinite(pam.peLong[0]));
            for (int w = 0; w < 8; ++w) ASSERT_TRUE(std::isfinite(pam.peShort[0][w]));
            for (int b = 0; b < pam.numSfbL; ++b) {
                ASSERT_TRUE(std::isfinite(pam.enL[0][b]));
                ASSERT_TRUE(std::isfinite(pam.thmL[0][b]));
            }
            for (int b = 0; b < pam.numPartL; ++b) ASSERT_TRUE(std::isfinite(pam.prevThrL[0][b]));
            for (int b = 0; b < pam.numPartS; ++b) ASSERT_TRUE(std::isfinite(pam.prevThrS[0][b]));
        }
    }
}

// ---- Pinned outputs ----

// Tone plus faint noise, loud noise, a click in near-silence, two tones: in
// eight frames every block type is delivered.
std::vector<float> pinnedFrame(int i, uint32_t& seed) {
    const int64_t start = int64_t(kFrame) * i;
    switch (i % 4) {
    case 0: return pamtest::add(pamtest::tone(1000.0, 0.5f, start), pamtest::noise(0.01f, seed));
    case 1: return pamtest::noise(0.4f, seed);
    case 2: return pamtest::add(pamtest::click(1200, 0.8f), pamtest::noise(0.001f, seed));
    default: return pamtest::add(pamtest::tone(440.0, 0.3f, start), pamtest::tone(7000.0, 0.1f, start));
    }
}

struct Fnv {
    uint64_t h = 1469598103934665603ull;
    void add(float v) {
        uint32_t u;
        std::memcpy(&u, &v, sizeof u);
        for (int i = 0; i < 4; ++i) {
            h ^= (u >> (8 * i)) & 255u;
            h *= 1099511628211ull;
        }
    }
    void add(const float* p, int n) {
        for (int i = 0; i < n; ++i) add(p[i]);
    }
};

// Values recorded from the direct transcription of the model on this
// platform's libm; hex floats, so equality is bit for bit.
// Input at the edge of float range (a decaying tail of 1e-17, denormal
// products in the histories) followed by a click: every delivered value
// stays finite, so a display that smooths the PE is never poisoned.
TEST(PamSignals, FaintInputThenAClickKeepsEveryOutputFinite) {
    VeskPAM pam(44100);
    uint32_t seed = 7;
    for (int i = 0; i < 10; ++i) {
        const std::vector<float> faint = pamtest::noise(1e-17f, seed);
        const std::vector<float> frame = i < 3    ? faint
                                         : i == 3 ? pamtest::add(faint, pamtest::click(1000))
                                                  : pamtest::noise(0.1f, seed);
        const Call c = run(pam, frame);
        ASSERT_TRUE(std::isfinite(c.pe[0])) << "call " << i;
        for (int n = 0; n < 1024; ++n) {
            ASSERT_GE(c.ratio[0][n], 1e-6f) << "call " << i << " line " << n;
            ASSERT_LE(c.ratio[0][n], 1.0f) << "call " << i << " line " << n;
        }
    }
}

TEST(PamSignals, PinnedOutputsOfAFixedSignal) {
    struct Row {
        float pe;
        long blockType;
        float ratio3, ratio150, ratio700, ratio1023;
        float peLong, peShortSum, thmL20, thmS5w3;
    };
    const Row want[8] = {
        {0x0p+0f, 0, 0x1p+0f, 0x1p+0f, 0x1p+0f, 0x1p+0f, 0x1.2d1d02p+9f, 0x1.6707ecp+9f, 0x1.1880e8p-4f, 0x1.b4ac9p-7f},
        {0x1.2d1d02p+9f, 1, 0x1p+0f, 0x1.d6763ap-3f, 0x1p+0f, 0x1p+0f, 0x1.518c3ap+11f, 0x1.4c22b8p+10f, 0x1.1880e8p-3f,
         0x1.b4ac9p-3f},
        {0x1.4c22b8p+10f, 2, 0x1.240ec6p-7f, 0x1.1d833ap-12f, 0x1.dad268p-9f, 0x1.088622p-3f, 0x1.136aep+10f,
         0x1.973b46p+9f, 0x1.1880e8p-3f, 0x1.b4ac9p-7f},
        {0x1.973b46p+9f, 2, 0x1.e66f3ap-3f, 0x1.3223f8p-6f, 0x1.6b7a6cp-3f, 0x1p+0f, 0x1.ea24f2p+6f, 0x1.ae2caep+9f,
         0x1.4c8ff4p-6f, 0x1.b4ac9p-7f},
        {0x1.ea24f2p+6f, 3, 0x1p+0f, 0x1p+0f, 0x1p+0f, 0x1p+0f, 0x1.73c478p+9f, 0x1.7d9b62p+9f, 0x1.9fb7bcp-6f,
         0x1.b4ac9p-7f},
        {0x1.73c478p+9f, 1, 0x1p+0f, 0x1.0de2a4p-3f, 0x1p+0f, 0x1p+0f, 0x1.64d808p+11f, 0x1.4afc9ep+10f, 0x1.9fb7bcp-5f,
         0x1.b4ac9p-3f},
        {0x1.4afc9ep+10f, 2, 0x1.23c7d6p-8f, 0x1.f3f204p-14f, 0x1.58d8ccp-9f, 0x1.ce1842p-4f, 0x1.268898p+10f,
         0x1.97379p+9f, 0x1.9fb7bcp-5f, 0x1.b4ac9p-7f},
        {0x1.97379p+9f, 2, 0x1.e9bd1ep-3f, 0x1.f15faap-8f, 0x1.64e166p-3f, 0x1p+0f, 0x1.f490b6p+6f, 0x1.ae517ep+9f,
         0x1.4c8ff4p-6f, 0x1.b4ac9p-7f},
    };

    VeskPAM pam(44100);
    uint32_t seed = 2024;
    Fnv outputs, state;
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const Call out = run(pam, pinnedFrame(i, seed));
        float shortSum = pam.peShort[0][0];
        for (int w = 1; w < 8; ++w) shortSum = pam.peShort[0][w] + shortSum;
        EXPECT_EQ(out.pe[0], want[i].pe);
        EXPECT_EQ(out.blockType[0], want[i].blockType);
        EXPECT_EQ(out.ratio[0][3], want[i].ratio3);
        EXPECT_EQ(out.ratio[0][150], want[i].ratio150);
        EXPECT_EQ(out.ratio[0][700], want[i].ratio700);
        EXPECT_EQ(out.ratio[0][1023], want[i].ratio1023);
        EXPECT_EQ(pam.peLong[0], want[i].peLong);
        EXPECT_EQ(shortSum, want[i].peShortSum);
        EXPECT_EQ(pam.thmL[0][20], want[i].thmL20);
        EXPECT_EQ(pam.thmS[0][5][3], want[i].thmS5w3);

        outputs.add(out.pe[0]);
        outputs.add(float(out.blockType[0]));
        outputs.add(out.ratio[0].data(), 1024);
        state.add(pam.peLong[0]);
        state.add(pam.peShort[0], 8);
        state.add(pam.prevThrL[0], pam.numPartL);
        state.add(pam.prevThrS[0], pam.numPartS);
        state.add(pam.enL[0], 49);
        state.add(pam.thmL[0], 49);
        for (int b = 0; b < 14; ++b) {
            state.add(pam.enS[0][b], 8);
            state.add(pam.thmS[0][b], 8);
        }
        state.add(pam.unpredL, 1024);
        for (int w = 0; w < 8; ++w) state.add(pam.unpredS[w], 128);
    }
    // Every delivered value and every carried band, threshold and
    // unpredictability value of the eight calls.
    EXPECT_EQ(outputs.h, 0x5538b638c2f5959dull);
    EXPECT_EQ(state.h, 0xc2d080e2e241a76dull);
}

}  // namespace
