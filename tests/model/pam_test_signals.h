// Deterministic test frames for the model tests (tone, noise, click, square,
// DC) and a small harness that runs one model call and keeps its outputs.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "model/vesk_pam.h"

namespace pamtest {

constexpr int kFrame = 2048;
constexpr double kRate = 44100.0;

// Uniform noise in [-a, a] from a fixed 32-bit LCG: the same frames on every
// machine. `state` carries the generator across frames.
inline std::vector<float> noise(float a, uint32_t& state, int n = kFrame) {
    std::vector<float> x(n);
    for (float& v : x) {
        state = state * 1664525u + 1013904223u;
        v = a * (static_cast<float>(state >> 8) / 8388608.0f - 1.0f);
    }
    return x;
}

// Sine of `hz` and amplitude a, continuing from sample `start` so that
// consecutive frames join without a step.
inline std::vector<float> tone(double hz, float a, int64_t start, int n = kFrame) {
    std::vector<float> x(n);
    for (int i = 0; i < n; ++i) x[i] = a * static_cast<float>(std::sin(2.0 * M_PI * hz * double(start + i) / kRate));
    return x;
}

inline std::vector<float> click(int at, float a = 1.0f) {
    std::vector<float> x(kFrame, 0.0f);
    x[at] = a;
    return x;
}

inline std::vector<float> add(std::vector<float> x, const std::vector<float>& y) {
    for (size_t i = 0; i < x.size(); ++i) x[i] += y[i];
    return x;
}

// Outputs of one call per channel, plus a sentinel tail on each ratio array
// to catch writes past the lines of the bands in use.
struct Call {
    float pe[2] = {0.0f, 0.0f};
    long blockType[2] = {-1, -1};
    std::vector<float> ratio[2] = {std::vector<float>(1024 + 16, -7.0f), std::vector<float>(1024 + 16, -7.0f)};
};

inline Call run(VeskPAM& pam, const std::vector<float>& samples, int channels = 1) {
    Call out;
    float* ratio[2] = {out.ratio[0].data(), out.ratio[1].data()};
    pam.PsychoAcousticModel(samples.data(), out.pe, ratio, out.blockType, channels);
    return out;
}

inline std::vector<float> concat(const std::vector<float>& a, const std::vector<float>& b) {
    std::vector<float> x(a);
    x.insert(x.end(), b.begin(), b.end());
    return x;
}

}  // namespace pamtest
