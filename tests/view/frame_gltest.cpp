// Guards the display frame's computation through whole frames of the session
// (drawn in a real context): the dB layer against a double-precision DFT of
// the windowed history over every bin, silence giving 0, tones above 11 kHz
// in their bins, the ring index, freezing, and the wait that gives up when no
// audio arrives.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "app/session.h"
#include "display_transform/window.h"
#include "engine/audio.h"
#include "tests/support/gl_context.h"
#include "tests/support/session.h"

namespace {

constexpr unsigned kN = static_cast<unsigned>(g_bufferSize);
constexpr int64_t kBins = g_bufferSize;  // every display bin, 0 .. 22 050 Hz

class Frame : public testsupport::GlTest {
protected:
    void SetUp() override { session_ = testsupport::make_session(); }
    void TearDown() override { session_.reset(); }

    // One audio block through the real callback.
    void feed(const std::vector<double>& in) {
        std::vector<double> out(kN), input = in;
        callme(out.data(), input.data(), kN, 0.0, 0, &session_->shared);
    }

    // One whole frame of the session with fresh audio already signalled.
    void frame() {
        session_->shared.ready = true;
        session_frame(*session_);
    }

    static std::vector<double> tone(double cyclesPerBlock, double amplitude, unsigned offset) {
        std::vector<double> b(kN);
        for (unsigned i = 0; i < kN; ++i) {
            b[i] = amplitude * std::sin(2.0 * M_PI * cyclesPerBlock * (offset + i) / kN);
        }
        return b;
    }

    DisplayData& display() { return session_->display; }
    ViewSettings& settings() { return session_->settings; }

    std::unique_ptr<Session> session_;
};

TEST_F(Frame, SilenceGivesZeroDecibelsEverywhere) {
    const std::vector<double> silence(kN, 0.0);
    for (int f = 0; f < 3; ++f) {
        feed(silence);
        frame();
    }
    for (int64_t k = 0; k < g_layerDepth; ++k) {
        for (unsigned i = 0; i < kN; ++i) ASSERT_EQ(display().buffer[k][i], 0.0) << k << " " << i;
    }
}

// Oracle: X[k] = (1/4096) sum x[m] exp(+2 pi i k m / 4096) over the windowed
// history, in double; the layer holds 20 log10(1 + gain |X[k]|).
TEST_F(Frame, LayerIsTheDecibelSpectrumOfTheWindowedHistory) {
    struct Case {
        float gain;
        int window;
    };
    std::vector<float>& window = display().window;
    for (const Case& c : {Case{50.0f, 0}, Case{158.1f, 2}, Case{3.0f, 3}}) {
        settings().view.freqGain = c.gain;
        if (c.window == 2) blackman(window.data(), g_windowSize);
        if (c.window == 3) std::fill(window.begin(), window.begin() + g_windowSize, 1.0f);
        // Two different blocks, so that their order in the history matters.
        std::vector<double> older = tone(93.3, 0.6, 0), newer = tone(40.7, 0.2, kN);
        for (unsigned i = 0; i < kN; i += 97) newer[i] += 0.05;
        feed(older);
        feed(newer);
        const int32_t written = display().buffwptr;
        frame();

        const std::vector<double>& layer = display().buffer[written];
        const float* history = display().histbuff;
        const int64_t n = static_cast<int64_t>(g_windowSize);
        std::vector<std::complex<double>> twiddle(n);
        for (int64_t j = 0; j < n; ++j) twiddle[j] = std::polar(1.0, 2.0 * M_PI * j / n);
        double worst = 0.0;
        for (int64_t k = 0; k < kBins; ++k) {
            std::complex<double> sum = 0.0;
            for (int64_t m = 0; m < n; ++m) {
                const double x = static_cast<double>(history[m]) * static_cast<double>(window[m]);
                sum += x * twiddle[(k * m) % n];
            }
            // Pair 0 of the packed spectrum holds DC and the half-rate value;
            // bin 0 takes the magnitude of that pair like any other.
            if (k == 0) {
                std::complex<double> half = 0.0;
                for (int64_t m = 0; m < n; ++m) {
                    half += static_cast<double>(history[m]) * static_cast<double>(window[m]) * (m % 2 ? -1.0 : 1.0);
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
        const int32_t written = display().buffwptr;
        frame();
        const std::vector<double>& layer = display().buffer[written];
        const int64_t peak = std::max_element(layer.begin(), layer.begin() + kN) - layer.begin();
        EXPECT_EQ(peak, static_cast<int64_t>(2 * cycles)) << cycles << " cycles per block";
    }
}

TEST_F(Frame, RingIndexComesBackToZeroAfter48LiveFrames) {
    for (int f = 0; f < g_layerDepth; ++f) {
        EXPECT_EQ(display().buffwptr, f);
        feed(tone(100.0, 0.1 * (f + 1) / g_layerDepth, f * kN));
        frame();
        // The layer just written holds this frame's spectrum: louder each frame.
        if (f > 0) {
            EXPECT_GT(display().buffer[f][200], display().buffer[f - 1][200]) << f;
        }
        EXPECT_FALSE(session_->shared.ready.load());
    }
    EXPECT_EQ(display().buffwptr, 0);
}

TEST_F(Frame, FreezeLeavesRingIndexAndCurvesButClearsReady) {
    for (int f = 0; f < 5; ++f) {
        feed(tone(150.0, 0.5, f * kN));
        frame();
    }
    const std::vector<std::vector<double>> before = display().buffer;
    const int32_t index = display().buffwptr;
    const float pe = display().pe;
    const std::vector<float> en = display().energyDb;
    ASSERT_EQ(en.size(), session_->live.bands().size());

    settings().freeze = true;
    for (int f = 0; f < 3; ++f) {
        feed(tone(400.0, 0.9, f * kN));
        frame();
        EXPECT_FALSE(session_->shared.ready.load());
        EXPECT_EQ(display().buffwptr, index);
        EXPECT_EQ(display().buffer, before);
        EXPECT_EQ(display().pe, pe);
        EXPECT_EQ(display().energyDb, en);
    }

    settings().freeze = false;  // resumes at the layer after the last one written
    feed(tone(400.0, 0.9, 0));
    frame();
    EXPECT_EQ(display().buffwptr, index + 1);
    EXPECT_NE(display().buffer[index], before[index]);
    for (int64_t k = 0; k < g_layerDepth; ++k) {
        if (k != index) {
            EXPECT_EQ(display().buffer[k], before[k]) << k;
        }
    }
}

TEST_F(Frame, WithoutAudioAFrameGivesUpWaitingAndStillAdvances) {
    feed(tone(100.0, 0.5, 0));
    session_->shared.ready = false;
    const auto start = std::chrono::steady_clock::now();
    session_frame(*session_);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(101));  // 101 sleeps of 1 ms at least
    EXPECT_EQ(display().buffwptr, 1);
    EXPECT_GT(display().buffer[0][100], 0.0);  // the spectrum of the unchanged history
}

}  // namespace
