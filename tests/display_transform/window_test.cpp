// Guards the display windows: periodic shape (divisor N), the coefficients and
// evaluation order that fix their float values, N = 0, and apply_window's
// element-wise single-precision product.
#include "display_transform/window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct WindowCase {
    const char* name;
    void (*generate)(float*, uint64_t);
    std::vector<float> expected;
};

TEST(Window, SmallWindowsHaveTheirExactFloatValues) {
    const std::vector<WindowCase> cases = {
        {"hanning N=4", hanning, {0.0f, 0.5f, 1.0f, 0.5f}},
        {"hamming N=4", hamming, {0.0799999982f, 0.540000021f, 1.0f, 0.540000021f}},
        {"blackman N=4", blackman, {static_cast<float>(-1.3877787807814457e-17), 0.34f, 1.0f, 0.34f}},
        {"hanning N=8", hanning, {0.0f, 0.146446615f, 0.5f, 0.853553414f, 1.0f, 0.853553414f, 0.5f, 0.146446615f}},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> w(c.expected.size(), -7.0f);
        c.generate(w.data(), w.size());
        for (size_t i = 0; i < w.size(); ++i) EXPECT_EQ(w[i], c.expected[i]) << "point " << i;
    }
}

// The foot of Blackman's window is the double rounding residue of
// (-0.5 + 0.42) + 0.08, not zero: it shows the evaluation order.
TEST(Window, BlackmanFootIsTheRoundingResidueOfItsEvaluationOrder) {
    float w[16];
    blackman(w, 16);
    EXPECT_EQ(w[0], static_cast<float>(-1.3877787807814457e-17));
    EXPECT_NE(w[0], 0.0f);
}

// At the display's sizes each value is the closed form at phase 2*pi*i/N to
// within float rounding (the accumulated phase drifts far less than that); a
// divisor of N - 1 or a wrong coefficient is off by more than 1e-4.
TEST(Window, DisplaySizesFollowTheClosedForms) {
    const double pi = 3.141592653589793;
    struct Shape {
        const char* name;
        void (*generate)(float*, uint64_t);
        double (*value)(double);
    };
    const Shape shapes[] = {
        {"hanning", hanning, [](double p) { return 0.5 - 0.5 * std::cos(p); }},
        {"hamming", hamming, [](double p) { return 0.54 - 0.46 * std::cos(p); }},
        {"blackman", blackman, [](double p) { return 0.42 - 0.5 * std::cos(p) + 0.08 * std::cos(2.0 * p); }},
    };
    for (const Shape& s : shapes) {
        for (uint64_t N : {2048u, 4096u}) {
            SCOPED_TRACE(::testing::Message() << s.name << " N=" << N);
            std::vector<float> w(N);
            s.generate(w.data(), N);
            for (uint64_t i = 0; i < N; ++i)
                ASSERT_NEAR(w[i], s.value(2.0 * pi * static_cast<double>(i) / static_cast<double>(N)), 1.2e-7)
                    << "point " << i;
            EXPECT_EQ(w[N / 2], 1.0f);
        }
    }
}

TEST(Window, ZeroLengthTouchesNothing) {
    for (auto generate : {hanning, hamming, blackman}) {
        float w[2] = {-7.0f, -7.0f};
        generate(w, 0);
        EXPECT_EQ(w[0], -7.0f);
        EXPECT_EQ(w[1], -7.0f);
    }
    float data[2] = {3.0f, 4.0f};
    const float window[2] = {0.0f, 0.0f};
    apply_window(data, window, 0);
    EXPECT_EQ(data[0], 3.0f);
    EXPECT_EQ(data[1], 4.0f);
}

TEST(Window, ApplyWindowMultipliesElementByElementInPlace) {
    std::vector<float> data = {0.1f, -2.5f, 3.0e-20f, 7.0f, -1.0f};
    const std::vector<float> original = data;
    const std::vector<float> ones(data.size(), 1.0f);
    apply_window(data.data(), ones.data(), data.size());
    EXPECT_EQ(data, original);

    const std::vector<float> window = {0.5f, 0.25f, 2.0f, 0.0f, 0.1f};
    apply_window(data.data(), window.data(), data.size());
    for (size_t i = 0; i < data.size(); ++i) EXPECT_EQ(data[i], window[i] * original[i]) << "point " << i;
}

}  // namespace
