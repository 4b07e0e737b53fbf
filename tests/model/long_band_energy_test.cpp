// Guards long_band_energy: for every rate and window, on tones, noise,
// clicks, silence and near-limit samples, its band energies are bit for bit
// those the model itself stores for the same frame (enL, delivered as
// enOutL one call later); it leaves the model's state and later results
// untouched; and one scratch serves models of different rates in turn.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "model/long_band_energy.h"
#include "model/sfb_tables.h"
#include "model/vesk_pam.h"
#include "model/window_type.h"
#include "tests/model/pam_test_signals.h"
#include "tests/support/float_bits.h"

namespace {

using pamtest::kFrame;

// The frames a case runs, one after another through one model.
std::vector<std::vector<float>> frames() {
    uint32_t seed = 99;
    std::vector<std::vector<float>> out;
    out.push_back(std::vector<float>(kFrame, 0.0f));
    out.push_back(pamtest::noise(0.5f, seed));
    out.push_back(pamtest::add(pamtest::tone(997.0, 0.7f, 0), pamtest::noise(1e-4f, seed)));
    out.push_back(pamtest::click(1500, 0.9f));
    out.push_back(pamtest::noise(1e-6f, seed));    // far below the silence peak
    out.push_back(pamtest::noise(0x1p30f, seed));  // near the largest the model takes
    out.push_back(pamtest::add(pamtest::tone(15000.0, 0.3f, 4096), pamtest::noise(0.01f, seed)));
    return out;
}

struct Case {
    int rate;
    int window;
};

class AgainstTheModel : public ::testing::TestWithParam<Case> {};

TEST_P(AgainstTheModel, BandEnergiesAreTheModelsOwnBitForBit) {
    const Case t = GetParam();
    VeskPAM pam(t.rate);
    pam.setFFTWinType(t.window);
    LongEnergyScratch scratch;
    const std::vector<std::vector<float>> xs = frames();
    std::vector<float> ratio(2 * VeskPAM::kLongLines);
    float* ratios[2] = {ratio.data(), ratio.data() + VeskPAM::kLongLines};
    float pe[2];
    long type[2];
    std::vector<float> ours(static_cast<size_t>(pam.numSfbL)), model(static_cast<size_t>(pam.numSfbL));
    for (size_t k = 0; k < xs.size(); ++k) {
        long_band_energy(pam, xs[k].data(), scratch, ours.data());
        pam.PsychoAcousticModel(xs[k].data(), pe, ratios, type, 1);
        model.assign(pam.enL[0], pam.enL[0] + pam.numSfbL);
        EXPECT_EQ(firstBitDifference(ours, model), -1) << "frame " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(RatesAndWindows, AgainstTheModel,
                         ::testing::Values(Case{44100, kWindowHann}, Case{48000, kWindowHamming},
                                           Case{32000, kWindowBlackman}, Case{8000, kWindowRectangular},
                                           Case{96000, kWindowHann}, Case{22050, kWindowBlackman},
                                           Case{11025, kWindowHamming}, Case{64000, kWindowRectangular}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::to_string(info.param.rate) + "_" + kWindowNames[info.param.window].option;
                         });

// Two models fed the same stereo frames (both channel slots written, so
// that the whole state is defined), one of them also measured between its
// calls: their states and their results stay the same.
TEST(StateUntouched, TheModelCarriesOnAsIfNeverAsked) {
    VeskPAM asked(48000), alone(48000);
    LongEnergyScratch scratch;
    std::vector<std::vector<float>> xs = frames();
    for (size_t k = 0; k < xs.size(); ++k) xs[k] = pamtest::concat(xs[k], xs[(k + 3) % xs.size()]);
    std::vector<float> energy(static_cast<size_t>(asked.numSfbL));
    std::vector<float> r1(2 * VeskPAM::kLongLines), r2(2 * VeskPAM::kLongLines);
    float* ra[2] = {r1.data(), r1.data() + VeskPAM::kLongLines};
    float* rb[2] = {r2.data(), r2.data() + VeskPAM::kLongLines};
    float pa[2], pb[2];
    long ta[2], tb[2];
    uint32_t seed = 5;
    for (size_t k = 0; k < xs.size(); ++k) {
        long_band_energy(asked, pamtest::noise(0.8f, seed).data(), scratch, energy.data());
        asked.PsychoAcousticModel(xs[k].data(), pa, ra, ta, 2);
        alone.PsychoAcousticModel(xs[k].data(), pb, rb, tb, 2);
        PamState sa, sb;
        asked.saveState(sa);
        alone.saveState(sb);
        EXPECT_EQ(firstBitDifference(sa.values, sb.values), -1) << "frame " << k;
        EXPECT_EQ(bits(pa[0]), bits(pb[0]));
        EXPECT_EQ(bits(pa[1]), bits(pb[1]));
        EXPECT_EQ(ta[0], tb[0]);
        EXPECT_EQ(ta[1], tb[1]);
        EXPECT_EQ(firstBitDifference(r1, r2), -1);
    }
}

TEST(Scratch, OneScratchServesModelsOfAnyRate) {
    LongEnergyScratch scratch;
    uint32_t seed = 3;
    const std::vector<float> x = pamtest::noise(0.25f, seed);
    for (int r = 0; r < kNumSampleRates; ++r) {
        VeskPAM pam(static_cast<int>(SampleFreq[r]));
        std::vector<float> ours(static_cast<size_t>(pam.numSfbL));
        long_band_energy(pam, x.data(), scratch, ours.data());
        std::vector<float> ratio(2 * VeskPAM::kLongLines);
        float* ratios[2] = {ratio.data(), ratio.data() + VeskPAM::kLongLines};
        float pe[2];
        long type[2];
        pam.PsychoAcousticModel(x.data(), pe, ratios, type, 1);
        EXPECT_EQ(firstBitDifference(ours, std::vector<float>(pam.enL[0], pam.enL[0] + pam.numSfbL)), -1)
            << SampleFreq[r];
    }
}

}  // namespace
