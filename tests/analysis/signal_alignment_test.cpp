// Guards the alignment: a test signal delayed by a known lag (either way, up
// to the largest, mono and stereo, several rates, the loud part anywhere) is
// found at that lag, and its correlation is the normalised correlation
// computed directly over the excerpt; a silent test finds nothing; the
// excerpt is the reference's loudest stretch; chunked scans and puts give
// what whole signals give; a sample that is not finite counts as 0; settings
// outside the range are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "analysis/signal_alignment.h"

namespace {

// Interleaved music-like samples: a chord, faint noise, and a burst of
// clicks in [loudFirst, loudFirst + loudLength).
std::vector<float> music(int rate, int channels, int64_t frames, int64_t loudFirst, int64_t loudLength, uint32_t seed) {
    std::vector<float> x(static_cast<size_t>(frames * channels));
    for (int64_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const bool loud = i >= loudFirst && i < loudFirst + loudLength;
        for (int c = 0; c < channels; ++c) {
            seed = seed * 1664525u + 1013904223u;
            const double noise = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
            double v = 0.05 * std::sin(2 * M_PI * (220.0 + 110.0 * c) * t) + 0.03 * std::sin(2 * M_PI * 331.0 * t) +
                       0.01 * noise;
            if (loud) v += 0.5 * std::exp(-static_cast<double>(i % 4000) / 300.0) * noise;
            x[static_cast<size_t>(i * channels + c)] = static_cast<float>(v);
        }
    }
    return x;
}

// Test sample i + delay = reference sample i: the reference moved by `delay`
// frames, zeros where it has none, plus independent noise of `noise` rms-ish.
std::vector<float> shifted(const std::vector<float>& ref, int channels, int64_t delay, float noise) {
    const int64_t frames = static_cast<int64_t>(ref.size()) / channels;
    std::vector<float> y(ref.size(), 0.0f);
    uint32_t seed = 777;
    for (int64_t j = 0; j < frames; ++j)
        for (int c = 0; c < channels; ++c) {
            seed = seed * 1664525u + 1013904223u;
            const int64_t i = j - delay;
            const float v = i >= 0 && i < frames ? ref[static_cast<size_t>(i * channels + c)] : 0.0f;
            y[static_cast<size_t>(j * channels + c)] = v + noise * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
        }
    return y;
}

// sum a[i] b[i + d] / sqrt(sum a^2 sum b^2) over the excerpt's reference
// samples [s, s + L), the channel sums, directly in long double.
double direct_correlation(const std::vector<float>& ref, const std::vector<float>& test, int channels, int64_t s,
                          int64_t length, int64_t d) {
    const int64_t rf = static_cast<int64_t>(ref.size()) / channels, tf = static_cast<int64_t>(test.size()) / channels;
    auto sum = [&](const std::vector<float>& x, int64_t frames, int64_t i) {
        long double v = 0;
        if (i >= 0 && i < frames)
            for (int c = 0; c < channels; ++c) v += x[static_cast<size_t>(i * channels + c)];
        return v;
    };
    long double ab = 0, aa = 0, bb = 0;
    for (int64_t i = s; i < s + length; ++i) {
        const long double a = sum(ref, rf, i), b = sum(test, tf, i + d);
        ab += a * b;
        aa += a * a;
        bb += b * b;
    }
    return static_cast<double>(ab / std::sqrt(aa * bb));
}

struct Case {
    const char* name;
    int rate;
    int channels;
    double seconds;
    double loudAt;  // seconds
    int64_t delay;  // samples; kMaxLag: the largest
    float noise;
};

constexpr int64_t kMaxLag = INT64_MIN;

class KnownDelay : public ::testing::TestWithParam<Case> {};

TEST_P(KnownDelay, IsFoundWithTheDirectCorrelation) {
    const Case t = GetParam();
    const int64_t frames = static_cast<int64_t>(t.seconds * t.rate);
    const std::vector<float> ref = music(t.rate, t.channels, frames, static_cast<int64_t>(t.loudAt * t.rate),
                                         static_cast<int64_t>(0.8 * t.rate), 11);
    DelayFinder finder(t.rate, t.channels);
    const int64_t delay = t.delay == kMaxLag ? finder.max_lag() : t.delay;
    const std::vector<float> test = shifted(ref, t.channels, delay, t.noise);
    finder.scan(ref.data(), ref.size() / t.channels);
    finder.put_reference(0, ref.data(), ref.size() / t.channels);
    finder.put_test(0, test.data(), test.size() / t.channels);
    const Alignment a = finder.align();
    EXPECT_EQ(a.delay, delay);
    const int64_t s = finder.excerpt_start();
    const double want = direct_correlation(ref, test, t.channels, s, finder.excerpt_length(), delay);
    EXPECT_NEAR(a.correlation, want, 1e-9);
    // Its neighbours correlate less.
    for (int64_t d : {delay - 1, delay + 1})
        EXPECT_LT(direct_correlation(ref, test, t.channels, s, finder.excerpt_length(), d), a.correlation) << d;
    // The in-memory entry gives the same.
    const Alignment b =
        align_signals(ref.data(), ref.size() / t.channels, test.data(), test.size() / t.channels, t.channels, t.rate);
    EXPECT_EQ(b.delay, a.delay);
    EXPECT_EQ(b.correlation, a.correlation);
}

INSTANTIATE_TEST_SUITE_P(Cases, KnownDelay,
                         ::testing::Values(Case{"stereo_1105", 8000, 2, 20.0, 12.0, 1105, 0.0f},
                                           Case{"mono_minus_1105", 8000, 1, 20.0, 12.0, -1105, 0.0f},
                                           Case{"none", 8000, 2, 8.0, 3.0, 0, 0.01f},
                                           Case{"one_sample", 11025, 1, 6.0, 2.0, 1, 0.01f},
                                           Case{"largest_late", 8000, 1, 12.0, 5.0, kMaxLag, 0.0f},
                                           Case{"loud_at_the_start", 8000, 2, 12.0, 0.0, 900, 0.005f},
                                           Case{"loud_at_the_end", 8000, 2, 12.0, 11.2, -700, 0.005f},
                                           Case{"shorter_than_the_excerpt", 16000, 2, 2.0, 1.0, 321, 0.0f},
                                           Case{"at_48000", 48000, 2, 10.0, 6.0, 1105, 0.002f}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(Alignment, ASilentTestCorrelatesWithNothing) {
    const std::vector<float> ref = music(8000, 2, 8000 * 6, 8000, 4000, 3);
    const std::vector<float> silence(ref.size(), 0.0f);
    const Alignment a = align_signals(ref.data(), ref.size() / 2, silence.data(), silence.size() / 2, 2, 8000);
    EXPECT_EQ(a.delay, 0);
    EXPECT_EQ(a.correlation, 0.0);
}

// A sample that is not finite counts as 0, as in the noise: the delay, the
// correlation and the sum at a given delay are those of the signals with 0
// there. Before, one NaN in the test's excerpt made every lag's correlation
// NaN and the pair was refused, and one in the reference's loud stretch hid
// it from the scan.
TEST(Alignment, SamplesThatAreNotFiniteCountAsZero) {
    constexpr int kRate = 8000, kChannels = 2;
    const std::vector<float> ref = music(kRate, kChannels, kRate * 12, kRate * 6, kRate * 4 / 5, 5);
    const std::vector<float> test = shifted(ref, kChannels, 1105, 0.002f);
    const float nan = std::nanf(""), inf = INFINITY;
    const struct {
        const char* name;
        bool inReference;
        float value;
    } cases[] = {
        {"NaN in the test", false, nan}, {"infinity in the test", false, -inf}, {"NaN in the reference", true, nan}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> r = ref, t = test, rZero = ref, tZero = test;
        // Inside the loud stretch, where the excerpt lies, both channels.
        for (size_t at : {size_t{2 * (kRate * 6 + 100)}, size_t{2 * (kRate * 6 + 2000) + 1}}) {
            (c.inReference ? r : t)[at] = c.value;
            (c.inReference ? rZero : tZero)[at] = 0.0f;
        }
        const Alignment a = align_signals(r.data(), r.size() / 2, t.data(), t.size() / 2, kChannels, kRate);
        const Alignment z =
            align_signals(rZero.data(), rZero.size() / 2, tZero.data(), tZero.size() / 2, kChannels, kRate);
        EXPECT_EQ(a.delay, 1105);
        EXPECT_EQ(a.delay, z.delay);
        EXPECT_EQ(a.correlation, z.correlation);
        EXPECT_GT(a.correlation, 0.9);
        CorrelationSum given(kChannels), givenZero(kChannels);
        given.add(r.data(), t.data() + 2 * 1105, r.size() / 2 - 1105);
        givenZero.add(rZero.data(), tZero.data() + 2 * 1105, rZero.size() / 2 - 1105);
        EXPECT_EQ(given.value(), givenZero.value());
        EXPECT_GT(given.value(), 0.9);
    }
}

TEST(Alignment, TheExcerptIsTheLoudestStretch) {
    const int rate = 8000;
    for (double loudAt : {0.0, 7.3, 17.0, 29.0}) {
        const std::vector<float> ref = music(rate, 1, 30 * rate, static_cast<int64_t>(loudAt * rate), 8000, 5);
        DelayFinder finder(rate, 1);
        finder.scan(ref.data(), ref.size());
        // Every click of the burst (at multiples of 4000 samples) with its
        // first 1000 samples lies in the excerpt.
        const int64_t s = finder.excerpt_start(), loud = static_cast<int64_t>(loudAt * rate);
        for (int64_t click = (loud + 3999) / 4000 * 4000; click < loud + 8000; click += 4000) {
            EXPECT_LE(s, click) << loudAt;
            EXPECT_GE(s + finder.excerpt_length(), click + 1000) << loudAt;
        }
        EXPECT_EQ(s % DelayFinder::kScanBlock, 0);
    }
}

TEST(Alignment, ChunksGiveWhatWholeSignalsGive) {
    const int rate = 8000;
    const std::vector<float> ref = music(rate, 2, 14 * rate, 9 * rate, 6000, 8);
    const std::vector<float> test = shifted(ref, 2, 333, 0.01f);
    const Alignment whole = align_signals(ref.data(), ref.size() / 2, test.data(), test.size() / 2, 2, rate);
    DelayFinder finder(rate, 2);
    const size_t frames = ref.size() / 2;
    for (size_t at = 0, step = 1; at < frames; at += step, step = step * 3 + 1)
        finder.scan(&ref[at * 2], std::min(step, frames - at));
    for (size_t at = 0; at < frames; at += 5000) {
        const size_t n = std::min<size_t>(5000, frames - at);
        finder.put_test(static_cast<int64_t>(at), &test[at * 2], n);
        finder.put_reference(static_cast<int64_t>(at), &ref[at * 2], n);
    }
    const Alignment chunked = finder.align();
    EXPECT_EQ(chunked.delay, whole.delay);
    EXPECT_EQ(chunked.correlation, whole.correlation);
    EXPECT_EQ(whole.delay, 333);
}

// The correlation at a given delay: the direct sums in long double to
// 1e-12, and the same bits however the frames are cut into calls.
TEST(Alignment, TheCorrelationAtAGivenDelayIsTheDirectSumInAnyChunks) {
    const int rate = 8000;
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        const std::vector<float> a = music(rate, channels, 5 * rate, 2 * rate, 6000, 3);
        const std::vector<float> b = shifted(a, channels, 0, 0.05f);
        const size_t frames = a.size() / static_cast<size_t>(channels);
        long double ab = 0, aa = 0, bb = 0;
        for (size_t i = 0; i < frames; ++i) {
            long double x = 0, y = 0;
            for (int c = 0; c < channels; ++c) {
                x += a[i * channels + c];
                y += b[i * channels + c];
            }
            ab += x * y;
            aa += x * x;
            bb += y * y;
        }
        CorrelationSum whole(channels), chunked(channels);
        whole.add(a.data(), b.data(), frames);
        for (size_t at = 0, step = 1; at < frames; at += step, step = step * 3 + 2) {
            const size_t n = std::min(step, frames - at);
            chunked.add(&a[at * channels], &b[at * channels], n);
        }
        EXPECT_NEAR(whole.value(), static_cast<double>(ab / std::sqrt(aa * bb)), 1e-12);
        EXPECT_EQ(chunked.value(), whole.value());
    }
}

TEST(Alignment, RefusesWhatItCannotAlign) {
    EXPECT_THROW(DelayFinder(0, 1), std::invalid_argument);
    EXPECT_THROW(DelayFinder(44100, 3), std::invalid_argument);
    EXPECT_THROW(DelayFinder(44100, 0), std::invalid_argument);
}

}  // namespace
