// Guards the four rules shared by the long and short analysis in isolation:
// unpredictability, the tonality factor with its clamps and midpoint, the
// threshold rule's pre-echo limit and quiet floor, and the band rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "model/pam_rules.h"
#include "tests/support/float_bits.h"

namespace {

TEST(PamRules, UnpredictabilityWithoutHistory) {
    // No previous spectrum: every line with energy gives 1/sqrt(2).
    const float lines[][2] = {{1.0f, 0.0f}, {0.0f, -3.0f}, {2.5f, 7.0f}, {-1e-3f, 4e-4f}};
    for (const auto& l : lines) {
        const float m = static_cast<float>(std::sqrt(double(l[0] * l[0] + l[1] * l[1])));
        EXPECT_NEAR(pam::unpredictability(l[0], l[1], m, 0, 0, 0, 0, 0, 0), 0.70710678, 4e-7) << l[0] << "," << l[1];
    }
    // Nothing now and nothing before: the denominator is 0, so is the result.
    EXPECT_EQ(pam::unpredictability(0, 0, 0, 0, 0, 0, 0, 0, 0), 0.0f);
}

// The rule as defined on stored parts (not a textbook polar predictor), in
// double: the float implementation must stay within float rounding of it.
double unpredictabilityReference(double r0, double i0, double m0, double r1, double i1, double m1, double r2, double i2,
                                 double m2) {
    double a = 1, b = 0, d = 1;
    if (m1 != 0) {
        a = r1 * i1;
        b = 0.5 * (r1 * r1 - i1 * i1);
        d = m1 * m1;
    }
    if (m2 != 0) {
        const double t = 0.5 * ((b + a) * (r2 + i2));
        const double bn = t - r2 * a;
        const double an = t - i2 * b;
        a = an;
        b = bn;
        d *= m2;
    }
    const double s = (2 * m1 - m2) / d;
    a *= s;
    b *= s;
    const double c = std::fabs(2 * m1 - m2) + m0;
    if (c == 0) return 0;
    a = 0.5 * (r0 + i0) - a;
    b = 0.5 * (r0 - i0) - b;
    return std::sqrt(b * b + a * a) / c;
}

TEST(PamRules, UnpredictabilityWithHistory) {
    struct Case {
        float r0, i0, r1, i1, r2, i2;
    };
    const Case cases[] = {
        {1.0f, 0.5f, 0.9f, 0.6f, 0.8f, 0.7f},
        {-2.0f, 1.0f, 1.0f, 2.0f, 0.5f, -0.25f},
        {0.3f, 0.3f, 0.3f, 0.3f, 0.0f, 0.0f},   // only one previous value
        {4.0f, -1.0f, 0.0f, 0.0f, 2.0f, 2.0f},  // a gap at age 1
    };
    for (const Case& k : cases) {
        auto mag = [](float r, float i) { return static_cast<float>(std::sqrt(double(r * r + i * i))); };
        const float m0 = mag(k.r0, k.i0), m1 = mag(k.r1, k.i1), m2 = mag(k.r2, k.i2);
        const float got = pam::unpredictability(k.r0, k.i0, m0, k.r1, k.i1, m1, k.r2, k.i2, m2);
        const double want = unpredictabilityReference(k.r0, k.i0, m0, k.r1, k.i1, m1, k.r2, k.i2, m2);
        EXPECT_NEAR(got, want, 1e-6 * std::fabs(want) + 1e-7) << k.r0 << "," << k.i0;
        EXPECT_GE(got, 0.0f);
    }
}

// A history too faint to normalise (m1*m1*m2 underflowing to 0) must predict
// nothing, as an empty history does, instead of turning the line into NaN
// through inf * 0.
TEST(PamRules, FaintHistoryPredictsNothing) {
    struct Case {
        float r0, i0, r1, i1, r2, i2;
    };
    const Case cases[] = {
        {1.0f, 0.5f, 1e-16f, 1e-16f, 1e-16f, 1e-16f},  // energy now
        {0.0f, 0.0f, 1e-16f, 1e-16f, 1e-16f, 1e-16f},  // and no energy now
    };
    for (const Case& k : cases) {
        auto mag = [](float r, float i) { return static_cast<float>(std::sqrt(double(r * r + i * i))); };
        const float m0 = mag(k.r0, k.i0), m1 = mag(k.r1, k.i1), m2 = mag(k.r2, k.i2);
        const float got = pam::unpredictability(k.r0, k.i0, m0, k.r1, k.i1, m1, k.r2, k.i2, m2);
        const double a = 0.5 * (double(k.r0) + k.i0), b = 0.5 * (double(k.r0) - k.i0);
        const double want = std::sqrt(a * a + b * b) / (std::fabs(2.0 * m1 - m2) + m0);
        ASSERT_TRUE(std::isfinite(got)) << k.r1 << "," << k.r2;
        EXPECT_NEAR(got, want, 1e-6 * want) << k.r1 << "," << k.r2;
    }
}

// The batch over lines (the one the model runs, four lines at a time where
// SIMD is available) against the single-line rule, bit for bit, including
// the lanes that take substitutes or a zero denominator.
TEST(PamRules, LineBatchMatchesTheSingleLineRule) {
    struct Line {
        float r0, i0, r1, i1, r2, i2;
    };
    const Line lines[] = {
        {1.0f, 0.5f, 0.9f, 0.6f, 0.8f, 0.7f},      {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
        {2.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f},     {0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f},
        {0.5f, 0.5f, 0.0f, 0.0f, -3.0f, 1.0f},     {-1e-20f, 3e-21f, 2e-20f, 1e-20f, 1e-19f, -1e-21f},
        {1e3f, -2e3f, 1.5e3f, 1e3f, 900.0f, 2e3f}, {0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 0.0f},
        {3.0f, 4.0f, -4.0f, 3.0f, 3.0f, -4.0f},    {1e-30f, 0.0f, 0.0f, 1e-30f, 1e-30f, 1e-30f},
        {7.0f, 1.0f, 2.0f, 2.0f, 2.0f, 2.0f},      {-0.1f, -0.2f, -0.3f, -0.4f, -0.5f, -0.6f},
    };
    const int n = sizeof lines / sizeof lines[0];
    auto mag = [](float r, float i) { return static_cast<float>(std::sqrt(double(r * r + i * i))); };
    std::vector<float> re(n), im(n), power(n), re0(n), im0(n), mag0(n), re1(n), im1(n), mag1(n), out(n);
    for (int k = 0; k < n; ++k) {
        re[k] = lines[k].r0;
        im[k] = lines[k].i0;
        power[k] = re[k] * re[k] + im[k] * im[k];
        re0[k] = lines[k].r1;
        im0[k] = lines[k].i1;
        mag0[k] = mag(re0[k], im0[k]);
        re1[k] = lines[k].r2;
        im1[k] = lines[k].i2;
        mag1[k] = mag(re1[k], im1[k]);
    }
    const std::vector<float> oldMag0 = mag0;
    pam::unpredictabilityLines(n, re.data(), im.data(), power.data(),
                               {re0.data(), im0.data(), mag0.data(), re1.data(), im1.data(), mag1.data()}, out.data());
    for (int k = 0; k < n; ++k) {
        const Line& l = lines[k];
        const float m0 = static_cast<float>(std::sqrt(double(power[k])));
        // Bits, so that a NaN (products underflowing to 0) must match too.
        EXPECT_EQ(bits(out[k]),
                  bits(pam::unpredictability(l.r0, l.i0, m0, l.r1, l.i1, oldMag0[k], l.r2, l.i2, mag(l.r2, l.i2))))
            << k;
        EXPECT_EQ(re0[k], l.r0);
        EXPECT_EQ(im0[k], l.i0);
        EXPECT_EQ(mag0[k], m0);
        EXPECT_EQ(re1[k], l.r1);
        EXPECT_EQ(im1[k], l.i1);
        EXPECT_EQ(mag1[k], oldMag0[k]);
    }
}

TEST(PamRules, TonalityConstants) {
    EXPECT_EQ(pam::kTonalLimit, 0.04875584298791298);
    EXPECT_EQ(pam::kNoiseLimit, 0.49890038260947184);
    EXPECT_EQ(pam::kTonalFactor, static_cast<float>(0.015848931924611127));
    EXPECT_EQ(pam::kNoiseFactor, static_cast<float>(0.251188643150958));
}

// q = C/E in float, compared in double against the two bounds; a bound value
// takes the outer case. The float nearest a bound is on one side of it, so
// the floats around each bound show both sides.
TEST(PamRules, TonalityClampsAndMidpoint) {
    auto factor = [](float q) { return pam::tonalityFactor(1.0f, q); };

    const float tonalBelow = static_cast<float>(pam::kTonalLimit);
    const float atOrBelowTonal = double(tonalBelow) <= pam::kTonalLimit ? tonalBelow : std::nextafter(tonalBelow, 0.0f);
    const float aboveTonal = std::nextafter(atOrBelowTonal, 1.0f);
    EXPECT_EQ(factor(0.0f), pam::kTonalFactor);
    EXPECT_EQ(factor(atOrBelowTonal), pam::kTonalFactor);
    EXPECT_NEAR(factor(aboveTonal), pam::kTonalFactor, 1e-9);

    const float noiseNear = static_cast<float>(pam::kNoiseLimit);
    const float atOrAboveNoise = double(noiseNear) >= pam::kNoiseLimit ? noiseNear : std::nextafter(noiseNear, 1.0f);
    const float belowNoise = std::nextafter(atOrAboveNoise, 0.0f);
    EXPECT_EQ(factor(atOrAboveNoise), pam::kNoiseFactor);
    EXPECT_EQ(factor(1.0f), pam::kNoiseFactor);
    EXPECT_EQ(factor(40.0f), pam::kNoiseFactor);
    EXPECT_LT(factor(belowNoise), pam::kNoiseFactor);
    EXPECT_NEAR(factor(belowNoise), pam::kNoiseFactor, 1e-6);

    // t = 0.5: a 12 dB offset, F = 10^-1.2.
    const float mid = static_cast<float>(std::exp(-0.799 / 0.43));
    EXPECT_NEAR(mid, 0.156, 5e-4);
    EXPECT_NEAR(factor(mid), std::pow(10.0, -1.2), 1e-7);
    // Only the quotient matters.
    EXPECT_EQ(pam::tonalityFactor(8.0f, 8.0f * mid), factor(mid));
}

TEST(PamRules, TonalityBlendsMonotonically) {
    float previous = pam::kTonalFactor;
    for (float q = 0.05f; q < 0.49f; q += 0.01f) {
        const float f = pam::tonalityFactor(1.0f, q);
        const double t = -0.43 * std::log(double(q)) - 0.299;
        EXPECT_NEAR(f, std::pow(10.0, -(6.0 + 12.0 * t) / 10.0), 5e-7 * f) << q;
        EXPECT_GE(f, previous) << q;
        previous = f;
    }
}

// The shortcut for partitions held at the threshold in quiet gives what the
// full rule gives, around its bound and for every kind of factor.
TEST(PamRules, PartitionThresholdEqualsTheFullRule) {
    const float quiet = 1.0f;
    for (float e : {0.0f, 1.0f, 3.8f, 3.84f, 3.85f, 3.9f, 3.98f, 4.0f, 62.0f, 64.0f, 1e3f, 1e6f}) {
        for (float q : {0.0f, 0.04f, 0.1f, 0.156f, 0.3f, 0.4989f, 0.6f, 2.0f}) {
            for (int64_t type : {0, 2}) {
                for (float prev : {0.5f, 2.0f, 1e20f}) {
                    const float n = e == 0.0f ? 0.0f : e * pam::tonalityFactor(e, q * e);
                    EXPECT_EQ(pam::partitionThreshold(e, q * e, prev, quiet, type),
                              pam::thresholdRule(n, prev, quiet, type))
                        << e << " " << q << " " << type << " " << prev;
                }
            }
        }
    }
    // A NaN weighted unpredictability gives a NaN threshold either way.
    const float nan = std::nanf("");
    EXPECT_TRUE(std::isnan(pam::partitionThreshold(1.0f, nan, 2.0f, quiet, 0)));
    EXPECT_TRUE(std::isnan(pam::thresholdRule(1.0f * pam::tonalityFactor(1.0f, nan), 2.0f, quiet, 0)));
}

TEST(PamRules, ThresholdRule) {
    struct Case {
        float n, prev, quiet;
        int64_t prevType;
        float want;
        const char* why;
    };
    const Case cases[] = {
        {10.0f, 4.0f, 1.0f, 2, 4.0f, "after short: limited to the previous threshold"},
        {10.0f, 4.0f, 1.0f, 0, 8.0f, "after normal: limited to twice the previous"},
        {10.0f, 4.0f, 1.0f, 3, 8.0f, "after stop: limited to twice the previous"},
        {3.0f, 4.0f, 1.0f, 2, 3.0f, "below the limit: unchanged"},
        {6.0f, 4.0f, 1.0f, 0, 6.0f, "between p and 2p after normal: unchanged"},
        {10.0f, 4.0f, 20.0f, 2, 20.0f, "never below the threshold in quiet"},
        {0.0f, 4.0f, 1.5f, 0, 1.5f, "no spread energy: the threshold in quiet"},
        {3e19f, 1e20f, 1.0f, 0, 3e19f, "first call: the limit does not bind"},
        {4.0f, 4.0f, 1.0f, 2, 4.0f, "at the limit"},
    };
    for (const Case& c : cases) EXPECT_EQ(pam::thresholdRule(c.n, c.prev, c.quiet, c.prevType), c.want) << c.why;
}

TEST(PamRules, BandRule) {
    // Three partitions over 8 lines; bands 3, 0, 4, 1 lines wide.
    const float energy[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const float partThr[3] = {6.0f, 1.0f, 12.0f};
    const int numLines[3] = {3, 1, 4};  // per line: 2 2 2 | 1 | 3 3 3 3
    const int64_t widths[4] = {3, 0, 4, 1};
    std::vector<float> en(4, -1.0f), thm(4, -1.0f);
    pam::bandRule(energy, partThr, numLines, 3, widths, 4, [&](int64_t sfb, float e, float t) {
        en[sfb] = e;
        thm[sfb] = t;
    });
    EXPECT_EQ(en, (std::vector<float>{6, 0, 22, 8}));
    EXPECT_EQ(thm, (std::vector<float>{6, 0, 4, 3}));  // width times the smallest share
}

// Random tilings of 128 lines by partitions and by bands (some of width 0),
// against the per-line definition: every line gets its partition's share,
// a band's threshold is its width times the smallest share over its lines.
TEST(PamRules, BandRuleMatchesThePerLineDefinition) {
    uint32_t state = 11;
    auto next = [&](int n) {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 8) % uint32_t(n));
    };
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<int> numLines;
        for (int left = 128; left > 0;) {
            const int n = std::min(left, 1 + next(20));
            numLines.push_back(n);
            left -= n;
        }
        std::vector<int64_t> widths;
        for (int left = 128; left > 0;) {
            const int n = next(5) == 0 ? 0 : std::min(left, 1 + next(24));
            widths.push_back(n);
            left -= n;
        }
        widths.push_back(0);
        std::vector<float> energy(128), partThr(numLines.size());
        for (float& e : energy) e = float(next(1000)) / 7.0f;
        for (float& t : partThr) t = float(1 + next(5000)) / 3.0f;

        std::vector<float> share;
        for (size_t b = 0; b < numLines.size(); ++b)
            share.insert(share.end(), numLines[b], partThr[b] / float(numLines[b]));
        std::vector<float> wantEn, wantThm;
        int line = 0;
        for (int64_t w : widths) {
            float sum = 0.0f, lowest = 1e20f;
            for (int i = 0; i < w; ++i, ++line) {
                sum = sum + energy[line];
                if (lowest > share[line]) lowest = share[line];
            }
            wantEn.push_back(sum);
            wantThm.push_back(float(w) * lowest);
        }

        std::vector<float> en(widths.size(), -1.0f), thm(widths.size(), -1.0f);
        pam::bandRule(energy.data(), partThr.data(), numLines.data(), int(numLines.size()), widths.data(),
                      int64_t(widths.size()), [&](int64_t sfb, float e, float t) {
                          en[sfb] = e;
                          thm[sfb] = t;
                      });
        ASSERT_EQ(en, wantEn) << trial;
        ASSERT_EQ(thm, wantThm) << trial;
    }
}

}  // namespace
