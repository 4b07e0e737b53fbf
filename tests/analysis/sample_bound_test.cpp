// Guards the bound below which the analysis core passes samples to the model
// unchanged: frames whose every sample has the largest magnitude below
// kMaxModelSample, in the shapes that make the transform's lines largest
// (a constant, a constant whose sign flips from frame to frame, square waves
// on and between lines, random signs), leave every result and every value of
// the model's state finite, under each window.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/frame_analyser.h"
#include "model/vesk_pam.h"

namespace {

bool all_finite(const float* p, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(p[i])) return false;
    return true;
}

// What of the model's state is not finite after a call, or "" when all is.
std::string non_finite_state(const VeskPAM& m, const float* pe, const float* ratio) {
    if (!std::isfinite(pe[0]) || !all_finite(ratio, VeskPAM::kLongLines)) return "results";
    if (!all_finite(m.energyL, VeskPAM::kLongLines) || !all_finite(m.unpredL, VeskPAM::kLongLines)) return "long lines";
    for (int w = 0; w < VeskPAM::kSubBlocks; ++w)
        if (!all_finite(m.energyS[w], VeskPAM::kShortLines) || !all_finite(m.unpredS[w], VeskPAM::kShortLines))
            return "short lines";
    for (int age = 0; age < 2; ++age)
        if (!all_finite(m.reHistL[0][age], VeskPAM::kLongLines) ||
            !all_finite(m.imHistL[0][age], VeskPAM::kLongLines) || !all_finite(m.magHistL[0][age], VeskPAM::kLongLines))
            return "long history";
    if (!all_finite(m.prevThrL[0], m.numPartL) || !all_finite(m.prevThrS[0], m.numPartS)) return "thresholds";
    if (!all_finite(m.enL[0], static_cast<int>(m.numSfbL)) || !all_finite(m.thmL[0], static_cast<int>(m.numSfbL)))
        return "long bands";
    for (int64_t b = 0; b < m.numSfbS; ++b)
        if (!all_finite(m.enS[0][b], VeskPAM::kSubBlocks) || !all_finite(m.thmS[0][b], VeskPAM::kSubBlocks))
            return "short bands";
    return "";
}

enum Shape { kConstant, kFlipping, kSquareOnLine, kSquareBetweenLines, kRandomSigns };

// Sample i of frame f of the shape, +-a.
float sample(Shape shape, int f, int i, float a, uint32_t& seed) {
    const double n = static_cast<double>(i) + 2048.0 * f;
    switch (shape) {
    case kConstant: return a;
    case kFlipping: return f % 2 ? a : -a;
    case kSquareOnLine:  // line 100, its real and imaginary parts alike
        return std::cos(2.0 * M_PI * 100.0 * n / 2048.0 + M_PI / 4.0) >= 0.0 ? a : -a;
    case kSquareBetweenLines: return std::cos(2.0 * M_PI * n / 16.3) >= 0.0 ? a : -a;
    case kRandomSigns: seed = seed * 1664525u + 1013904223u; return seed >> 31 ? a : -a;
    }
    return 0.0f;
}

TEST(SampleBound, LargestSamplesTheModelTakesKeepItFinite) {
    const float a = std::nextafter(kMaxModelSample, 0.0f);
    ASSERT_TRUE(model_takes(a));
    ASSERT_FALSE(model_takes(kMaxModelSample));
    const Shape shapes[] = {kConstant, kFlipping, kSquareOnLine, kSquareBetweenLines, kRandomSigns};
    for (int window = 0; window < 4; ++window)
        for (Shape shape : shapes) {
            VeskPAM m(44100);
            m.setFFTWinType(window);
            std::vector<float> x(2 * 2048), ratio(2 * 1024);
            float pe[2];
            long type[2];
            float* rp[2] = {&ratio[0], &ratio[1024]};
            uint32_t seed = 1;
            for (int f = 0; f < 8; ++f) {
                for (int i = 0; i < 2048; ++i) x[i] = sample(shape, f, i, a, seed);
                m.PsychoAcousticModel(x.data(), pe, rp, type, 1);
                ASSERT_EQ(non_finite_state(m, pe, ratio.data()), "")
                    << "window " << window << ", shape " << shape << ", frame " << f;
            }
        }
}

}  // namespace
