// Guards the GL-free part of the display frame: the dB layer against a
// double-precision DFT of the windowed history over every bin, silence giving
// 0, tones above 11 kHz in their bins, the ring index, freezing, and the wait that
// gives up when no audio arrives.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <vector>

#include "app/audio.h"
#include "app/globals.h"
#include "app/history.h"
#include "dsp/window.h"
#include "app/live_analysis.h"
#include "tests/support/live_state.h"
#include "view/frame.h"
#include "view/overlay.h"

namespace {

constexpr unsigned kN = static_cast<unsigned>(g_bufferSize);
constexpr int64_t kBins = g_bufferSize;  // every display bin, 0 .. 22 050 Hz

class Frame : public ::testing::Test {
protected:
    void SetUp() override { testsupport::start_live_state(); }
    void TearDown() override { testsupport::end_live_state(); }

    // One audio block through the real callback.
    static void feed(const std::vector<double>& in) {
        std::vector<double> out(kN), input = in;
        callme(out.data(), input.data(), kN, 0.0, 0, &g_shared);
    }

    // One frame with fresh audio already signalled, as displayFunc runs it
    // without the drawing.
    void frame() {
        g_shared.ready = true;
        frame_compute(pe_);
        frame_finish();
    }

    static std::vector<double> tone(double cyclesPerBlock, double amplitude, unsigned offset) {
        std::vector<double> b(kN);
        for (unsigned i = 0; i < kN; ++i) {
            b[i] = amplitude * std::sin(2.0 * M_PI * cyclesPerBlock * (offset + i) / kN);
        }
        return b;
    }

    static std::vector<std::vector<double>> ring() {
        std::vector<std::vector<double>> r;
        for (int64_t k = 0; k < g_layerDepth; ++k) r.emplace_back(g_buffer[k], g_buffer[k] + kN);
        return r;
    }

    float pe_ = 0.0f;
};

TEST_F(Frame, SilenceGivesZeroDecibelsEverywhere) {
    const std::vector<double> silence(kN, 0.0);
    for (int f = 0; f < 3; ++f) {
        feed(silence);
        frame();
    }
    for (int64_t k = 0; k < g_layerDepth; ++k) {
        for (unsigned i = 0; i < kN; ++i) ASSERT_EQ(g_buffer[k][i], 0.0) << k << " " << i;
    }
}

// Oracle: X[k] = (1/4096) sum x[m] exp(+2 pi i k m / 4096) over the windowed
// history, in double; the layer holds 20 log10(1 + gain |X[k]|).
TEST_F(Frame, LayerIsTheDecibelSpectrumOfTheWindowedHistory) {
    struct Case {
        float gain;
        int window;
    };
    for (const Case& c : {Case{50.0f, 0}, Case{158.1f, 2}, Case{3.0f, 3}}) {
        g_settings.view.freqGain = c.gain;
        if (c.window == 2) blackman(g_window, g_windowSize);
        if (c.window == 3) std::fill(g_window, g_window + g_windowSize, 1.0f);
        // Two different blocks, so that their order in the history matters.
        std::vector<double> older = tone(93.3, 0.6, 0), newer = tone(40.7, 0.2, kN);
        for (unsigned i = 0; i < kN; i += 97) newer[i] += 0.05;
        feed(older);
        feed(newer);
        const int32_t written = g_buffwptr;
        frame();

        const double* layer = g_buffer[written];
        const int64_t n = static_cast<int64_t>(g_windowSize);
        std::vector<std::complex<double>> twiddle(n);
        for (int64_t j = 0; j < n; ++j) twiddle[j] = std::polar(1.0, 2.0 * M_PI * j / n);
        double worst = 0.0;
        for (int64_t k = 0; k < kBins; ++k) {
            std::complex<double> sum = 0.0;
            for (int64_t m = 0; m < n; ++m) {
                const double x = static_cast<double>(g_histbuff[m]) * static_cast<double>(g_window[m]);
                sum += x * twiddle[(k * m) % n];
            }
            // Pair 0 of the packed spectrum holds DC and the half-rate value;
            // bin 0 takes the magnitude of that pair like any other.
            if (k == 0) {
                std::complex<double> half = 0.0;
                for (int64_t m = 0; m < n; ++m) {
                    half +=
                        static_cast<double>(g_histbuff[m]) * static_cast<double>(g_window[m]) * (m % 2 ? -1.0 : 1.0);
                }
                sum = std::complex<double>(sum.real(), half.real());
            }
            const double expected = 20.0 * std::log10(1.0 + std::abs(sum) / n * c.gain);
            worst = std::max(worst, std::fabs(layer[k] - expected));
            ASSERT_NEAR(layer[k], expected, 2e-4) << "bin " << k << ", gain " << c.gain;
        }
        RecordProperty("worst_db_error", std::to_string(worst));
    }
}

// Tones above a quarter of the sampling rate reach the layer at their own bin:
// c cycles per block are 2c cycles per history, bin 2c.
TEST_F(Frame, TonesUpToHalfTheRateLandInTheirBins) {
    for (double cycles : {700.0, 850.0, 1000.0}) {  // about 15, 18.3 and 21.5 kHz
        feed(tone(cycles, 0.9, 0));
        feed(tone(cycles, 0.9, 0));
        const int32_t written = g_buffwptr;
        frame();
        const double* layer = g_buffer[written];
        const int64_t peak = std::max_element(layer, layer + kN) - layer;
        EXPECT_EQ(peak, static_cast<int64_t>(2 * cycles)) << cycles << " cycles per block";
    }
}

TEST_F(Frame, RingIndexComesBackToZeroAfter48LiveFrames) {
    for (int f = 0; f < g_layerDepth; ++f) {
        EXPECT_EQ(g_buffwptr, f);
        feed(tone(100.0, 0.1 * (f + 1) / g_layerDepth, f * kN));
        frame();
        // The layer just written holds this frame's spectrum: louder each frame.
        if (f > 0) {
            EXPECT_GT(g_buffer[f][200], g_buffer[f - 1][200]) << f;
        }
        EXPECT_FALSE(g_shared.ready.load());
    }
    EXPECT_EQ(g_buffwptr, 0);
}

TEST_F(Frame, FreezeLeavesRingIndexAndCurvesButClearsReady) {
    for (int f = 0; f < 5; ++f) {
        feed(tone(150.0, 0.5, f * kN));
        frame();
    }
    const auto before = ring();
    const int32_t index = g_buffwptr;
    const float pe = pe_;
    const std::vector<float> en(g_en, g_en + live_bands().size());

    g_settings.freeze = true;
    for (int f = 0; f < 3; ++f) {
        feed(tone(400.0, 0.9, f * kN));
        frame();
        EXPECT_FALSE(g_shared.ready.load());
        EXPECT_EQ(g_buffwptr, index);
        EXPECT_EQ(ring(), before);
        EXPECT_EQ(pe_, pe);
        EXPECT_EQ(std::vector<float>(g_en, g_en + live_bands().size()), en);
    }

    g_settings.freeze = false;  // resumes at the layer after the last one written
    feed(tone(400.0, 0.9, 0));
    frame();
    EXPECT_EQ(g_buffwptr, index + 1);
    EXPECT_NE(std::vector<double>(g_buffer[index], g_buffer[index] + kN), before[index]);
    for (int64_t k = 0; k < g_layerDepth; ++k) {
        if (k != index) {
            EXPECT_EQ(std::vector<double>(g_buffer[k], g_buffer[k] + kN), before[k]) << k;
        }
    }
}

TEST_F(Frame, WithoutAudioAFrameGivesUpWaitingAndStillAdvances) {
    feed(tone(100.0, 0.5, 0));
    g_shared.ready = false;
    const auto start = std::chrono::steady_clock::now();
    frame_compute(pe_);
    frame_finish();
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(101));  // 101 sleeps of 1 ms at least
    EXPECT_EQ(g_buffwptr, 1);
    EXPECT_GT(g_buffer[0][100], 0.0);  // the spectrum of the unchanged history
}

}  // namespace
