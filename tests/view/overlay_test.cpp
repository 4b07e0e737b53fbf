// Guards the overlay's per-frame bookkeeping: which display bins and which
// model ratios feed each band curve, the halving smoothing of the curves and
// of the entropy, the empty bands, threshold below energy, and the short-block
// ring entry. Uses the real model; the spectrum is written directly or made
// by the display transform.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "app/audio.h"
#include "app/globals.h"
#include "dsp/realfft.h"
#include "dsp/window.h"
#include "model/vesk_pam.h"
#include "tests/support/settings.h"
#include "view/frame.h"
#include "view/overlay.h"

namespace {

constexpr int kBins = 1024;  // display bins covered by the 51 bands
constexpr double kGain = 50.0;
constexpr double kTwoPi = 6.283185307179586;

class OverlayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pam = new VeskPAM(44100);
        pam->setFFTWinType(0);
    }
    static void TearDownTestSuite() {
        delete pam;
        pam = nullptr;
    }

    void SetUp() override {
        history_.assign(g_windowSize, 0.0f);
        spectrum_.assign(g_windowSize, 0.0f);
        window_.assign(g_windowSize, 0.0f);
        hanning(window_.data(), g_windowSize);
        g_histbuff = history_.data();
        g_specbuff = spectrum_.data();
        layers_.assign(g_layerDepth, std::vector<double>(g_bufferSize, 0.0));
        layerPointers_.clear();
        for (auto& layer : layers_) layerPointers_.push_back(layer.data());
        g_buffer = layerPointers_.data();
        g_freqGain = static_cast<float>(kGain);
        g_buffwptr = 0;
        g_pe = 0.0f;
        g_blkType = 0;
        overlay_alloc_buffers(static_cast<unsigned int>(g_bufferSize));
        bands_ = pam->getNumSubBand();
        widths_ = pam->getCBwidthTab();
        ASSERT_EQ(bands_, 51);
    }
    void TearDown() override {
        overlay_release_buffers();
        g_histbuff = nullptr;
        g_specbuff = nullptr;
        g_buffer = nullptr;
        testsupport::restore_default_settings();
    }

    // The overlay's step as the live frame runs it: after the dB layer.
    void update(float& pe) {
        frame_db_layer();
        overlay_update(pe);
    }

    // First display bin of band b: the sum of the earlier widths.
    long band_start(long b) const {
        long s = 0;
        for (long i = 0; i < b; ++i) s += widths_[i];
        return s;
    }

    void clear_curves() {
        for (long b = 0; b < bands_; ++b) g_en[b] = g_thr[b] = 0.0f;
    }

    // The display transform of the history, as the live frame makes it.
    void transform_history() {
        spectrum_ = history_;
        apply_window(spectrum_.data(), window_.data(), g_windowSize);
        rfft(spectrum_.data(), static_cast<int64_t>(g_FFTsize), 1);
    }

    // Band sums from the spectrum and the ratios, in double throughout.
    void oracle_sums(std::vector<double>& thr, std::vector<double>& en) const {
        thr.assign(bands_, 0.0);
        en.assign(bands_, 0.0);
        for (long b = 0; b < bands_; ++b) {
            for (long p = band_start(b); p < band_start(b) + widths_[b]; ++p) {
                const double re = spectrum_[2 * p], im = spectrum_[2 * p + 1];
                const double m = std::sqrt(re * re + im * im);
                thr[b] += 20.0 * std::log10(1.0 + m * kGain * g_msr[p / 2]);
                en[b] += 20.0 * std::log10(1.0 + m * kGain);
            }
        }
    }

    std::vector<float> history_, spectrum_, window_;
    std::vector<std::vector<double>> layers_;
    std::vector<double*> layerPointers_;
    long bands_ = 0;
    const long* widths_ = nullptr;
};

TEST_F(OverlayTest, SilenceKeepsEveryCurveAtZero) {
    float pe = 0.0f;
    for (int frame = 0; frame < 6; ++frame) {
        overlay_model_step();
        transform_history();
        update(pe);
        for (long b = 0; b < bands_; ++b) {
            ASSERT_EQ(g_en[b], 0.0f) << "band " << b << " frame " << frame;
            ASSERT_EQ(g_thr[b], 0.0f) << "band " << b << " frame " << frame;
        }
    }
    EXPECT_TRUE(std::isfinite(pe));
}

// A single non-zero display bin p lands in the band whose bins hold p and is
// weighted by the ratio of model line p / 2; the distinct ratio of every line
// tells which line was read. The cases sit on band edges and odd bins.
TEST_F(OverlayTest, BinPLandsInItsBandWithRatioOfLineHalfP) {
    for (int j = 0; j < VeskPAM::kLongLines; ++j) g_msr[j] = static_cast<float>(j + 1) / 1024.0f;

    std::vector<long> cases = {0, 1, 3, 101, 511, 512, 513, 1022, 1023};
    for (long b : {1L, 2L, 20L, 48L}) {
        cases.push_back(band_start(b));
        cases.push_back(band_start(b) - 1);
        cases.push_back(band_start(b) + 1);
    }
    for (long p0 : cases) {
        SCOPED_TRACE("bin " + std::to_string(p0));
        std::fill(spectrum_.begin(), spectrum_.end(), 0.0f);
        spectrum_[2 * p0] = 0.6f;      // magnitude 1 from both parts of the pair
        spectrum_[2 * p0 + 1] = 0.8f;
        clear_curves();
        float pe = 0.0f;
        update(pe);

        long band = 0;
        while (band_start(band + 1) <= p0) ++band;
        const double m = std::sqrt(double(0.6f) * 0.6f + double(0.8f) * 0.8f);
        const double en = 20.0 * std::log10(1.0 + m * kGain) / 2.0;
        const double thr = 20.0 * std::log10(1.0 + m * kGain * g_msr[p0 / 2]) / 2.0;
        for (long b = 0; b < bands_; ++b) {
            if (b == band) {
                EXPECT_NEAR(g_en[b], en, 1e-5 * en) << "band " << b;
                EXPECT_NEAR(g_thr[b], thr, 1e-5 * thr) << "band " << b;
            } else {
                EXPECT_EQ(g_en[b], 0.0f) << "band " << b;
                EXPECT_EQ(g_thr[b], 0.0f) << "band " << b;
            }
        }
    }
}

// Every bin and every ratio non-zero: the two zero-width bands still get
// nothing, while the bands before them carry their full sums.
TEST_F(OverlayTest, EmptyBandsStayZero) {
    for (long p = 0; p < kBins; ++p) spectrum_[2 * p] = 1.0f;
    for (int j = 0; j < VeskPAM::kLongLines; ++j) g_msr[j] = 1.0f;
    ASSERT_EQ(band_start(49), kBins);
    float pe = 0.0f;
    for (int frame = 0; frame < 5; ++frame) update(pe);
    for (long b = 0; b < 49; ++b) EXPECT_GT(g_en[b], 0.0f) << "band " << b;
    for (long b : {49L, 50L}) {
        EXPECT_EQ(g_en[b], 0.0f) << "band " << b;
        EXPECT_EQ(g_thr[b], 0.0f) << "band " << b;
    }
}

// A steady spectrum and steady ratios: after k live frames each curve stands
// at (1 - 2^-k) of its band sum, the remaining distance halving per frame;
// the entropy follows the same average.
TEST_F(OverlayTest, SteadySignalConvergesByHalves) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> part(-0.05f, 0.05f);
    std::uniform_real_distribution<float> ratio(1e-6f, 1.0f);
    for (long p = 0; p < kBins; ++p) {
        spectrum_[2 * p] = part(rng);
        spectrum_[2 * p + 1] = part(rng);
    }
    for (int j = 0; j < VeskPAM::kLongLines; ++j) g_msr[j] = ratio(rng);
    std::vector<double> thrSum, enSum;
    oracle_sums(thrSum, enSum);

    const float delivered = 321.5f;
    float pe = 0.0f;
    for (int frame = 1; frame <= 10; ++frame) {
        g_pe = delivered;
        update(pe);
        const double left = std::ldexp(1.0, -frame);  // remaining share of the distance
        for (long b = 0; b < 49; ++b) {
            ASSERT_GT(thrSum[b], 0.0);
            EXPECT_NEAR(enSum[b] - g_en[b], left * enSum[b], 2e-6 * enSum[b])
                << "band " << b << " frame " << frame;
            EXPECT_NEAR(thrSum[b] - g_thr[b], left * thrSum[b], 2e-6 * thrSum[b])
                << "band " << b << " frame " << frame;
        }
        EXPECT_NEAR(delivered - pe, left * delivered, 1e-5 * delivered) << "frame " << frame;
    }
    for (long b = 0; b < 49; ++b) {
        EXPECT_LT(enSum[b] - g_en[b], enSum[b] / 1000.0) << "band " << b;
        EXPECT_LT(thrSum[b] - g_thr[b], thrSum[b] / 1000.0) << "band " << b;
    }
}

// The real model's ratios on a changing signal (tone, noise, bursts): in
// every frame each band's threshold sum stays at or below its energy sum.
TEST_F(OverlayTest, ThresholdNeverAboveEnergyInAFrame) {
    std::mt19937 rng(11);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    float pe = 0.0f;
    long framesWithSignal = 0;
    for (int frame = 0; frame < 24; ++frame) {
        const float level = (frame % 5 == 3) ? 0.5f : 0.02f;
        for (uint64_t i = 0; i < g_windowSize; ++i) {
            const double t = static_cast<double>(frame * g_bufferSize + i) / 44100.0;
            history_[i] = static_cast<float>(0.3 * std::sin(kTwoPi * 1000.0 * t)) +
                          level * noise(rng);
        }
        overlay_model_step();
        transform_history();
        clear_curves();
        update(pe);
        bool any = false;
        for (long b = 0; b < bands_; ++b) {
            ASSERT_LE(g_thr[b], g_en[b]) << "band " << b << " frame " << frame;
            any = any || g_thr[b] > 0.0f;
        }
        framesWithSignal += any ? 1 : 0;
    }
    EXPECT_GE(framesWithSignal, 20);
}

// The ring entry at the write index is 1 exactly for block type 2; no other
// entry is touched.
TEST_F(OverlayTest, ShortBlockEntryAtWriteIndex) {
    struct Case {
        long type;
        int32_t index;
        int64_t stored;
    };
    const Case cases[] = {{0, 0, 0}, {1, 5, 0}, {2, 5, 1}, {3, 47, 0}, {2, 47, 1}, {2, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " index " + std::to_string(c.index));
        for (int64_t i = 0; i < g_layerDepth; ++i) g_blockSwBuff[i] = 7;
        g_blkType = c.type;
        g_buffwptr = c.index;
        float pe = 0.0f;
        update(pe);
        for (int64_t i = 0; i < g_layerDepth; ++i) {
            EXPECT_EQ(g_blockSwBuff[i], i == c.index ? c.stored : 7) << "entry " << i;
        }
    }
}

// A frame whose power overflows (input near the top of float range) or whose
// entropy is not finite is left out of the averages; the next ordinary frame
// moves them as usual, so one bad stretch does not leave them infinite.
TEST_F(OverlayTest, NonFiniteFrameIsLeftOutOfTheAverages) {
    for (int i = 0; i < kBins; ++i) g_msr[i / 2] = 0.5f;
    for (long b = 0; b < bands_; ++b) g_en[b] = g_thr[b] = 8.0f;
    float pe = 40.0f;

    spectrum_[2 * 3] = 1e30f;  // its square overflows to infinity
    g_pe = std::numeric_limits<float>::quiet_NaN();
    update(pe);
    EXPECT_EQ(pe, 40.0f);
    EXPECT_EQ(g_en[0], 8.0f);
    EXPECT_EQ(g_thr[0], 8.0f);
    EXPECT_EQ(g_en[1], 4.0f);  // untouched bands still average with 0
    EXPECT_EQ(g_thr[1], 4.0f);

    spectrum_[2 * 3] = 0.0f;
    g_pe = 20.0f;
    update(pe);
    EXPECT_EQ(pe, 30.0f);
    EXPECT_EQ(g_en[0], 4.0f);
    EXPECT_EQ(g_thr[0], 4.0f);
}

TEST_F(OverlayTest, BuffersStartCleared) {
    // Dirty the blocks first: a reallocation is likely to get them back.
    for (long b = 0; b < bands_; ++b) g_en[b] = g_thr[b] = 5.0f;
    for (int64_t i = 0; i < g_layerDepth; ++i) g_blockSwBuff[i] = 5;
    overlay_release_buffers();
    overlay_alloc_buffers(static_cast<unsigned int>(g_bufferSize));
    for (long b = 0; b < bands_; ++b) {
        EXPECT_EQ(g_en[b], 0.0f);
        EXPECT_EQ(g_thr[b], 0.0f);
    }
    for (int64_t i = 0; i < g_layerDepth; ++i) EXPECT_EQ(g_blockSwBuff[i], 0);
    overlay_release_buffers();
    EXPECT_EQ(g_en, nullptr);
    EXPECT_EQ(g_thr, nullptr);
    EXPECT_EQ(g_msr, nullptr);
    EXPECT_EQ(g_blockSwBuff, nullptr);
}

// The overlay's steps inside the GL-free part of the display frame, on
// histories handed over as the audio callback hands them.
class FrameCycleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pam = new VeskPAM(44100);
        pam->setFFTWinType(0);
    }
    static void TearDownTestSuite() {
        delete pam;
        pam = nullptr;
    }

    void SetUp() override {
        display_buffers_alloc(static_cast<unsigned int>(g_bufferSize));
        overlay_alloc_buffers(static_cast<unsigned int>(g_bufferSize));
        hanning(g_window, g_windowSize);
        g_freqGain = static_cast<float>(kGain);
        g_buffwptr = 0;
        g_freeze = false;
        g_psycho = true;
        g_pe = 0.0f;
        g_blkType = 0;
        block_.assign(g_bufferSize, 0.0);
    }
    void TearDown() override {
        overlay_release_buffers();
        display_buffers_release();
        testsupport::restore_default_settings();
    }

    // One block through the real audio callback, then one frame with audio
    // ready: compute and finish, as the display runs it without drawing.
    void frame(float& pe) {
        std::vector<double> out(g_bufferSize);
        callme(out.data(), block_.data(), static_cast<unsigned int>(g_bufferSize), 0.0, 0, nullptr);
        g_ready.store(true);
        frame_compute(pe);
        frame_finish();
    }

    void tone_block(int index) {
        for (int64_t i = 0; i < g_bufferSize; ++i) {
            const double t = static_cast<double>(index * g_bufferSize + i) / 44100.0;
            block_[i] = 0.25 * std::sin(kTwoPi * 1000.0 * t);
        }
    }

    std::vector<double> block_;
};

// Frozen frames call no model (its outputs keep planted values) and leave the
// curves, the entropy and the short-block ring as they were; the first live
// frame after them runs the model again.
TEST_F(FrameCycleTest, FrozenFramesRunNoModelAndKeepTheOverlayState) {
    float pe = 0.0f;
    for (int f = 0; f < 6; ++f) {
        tone_block(f);
        frame(pe);
    }
    ASSERT_GT(g_en[10], 0.0f);
    const std::vector<float> en(g_en, g_en + 51), thr(g_thr, g_thr + 51);
    const std::vector<int64_t> ring(g_blockSwBuff, g_blockSwBuff + g_layerDepth);
    const float peBefore = pe;

    g_freeze = true;
    g_pe = -1.0f;
    g_blkType = -5;
    std::fill(g_msr, g_msr + VeskPAM::kLongLines, -1.0f);
    for (int f = 6; f < 9; ++f) {
        tone_block(f);
        for (double& s : block_) s *= 3.0;  // new audio that would change every curve
        frame(pe);
        EXPECT_EQ(g_pe, -1.0f);
        EXPECT_EQ(g_blkType, -5);
        EXPECT_EQ(g_msr[100], -1.0f);
        EXPECT_EQ(pe, peBefore);
        EXPECT_EQ(std::vector<float>(g_en, g_en + 51), en);
        EXPECT_EQ(std::vector<float>(g_thr, g_thr + 51), thr);
        EXPECT_EQ(std::vector<int64_t>(g_blockSwBuff, g_blockSwBuff + g_layerDepth), ring);
    }

    g_freeze = false;
    tone_block(9);
    frame(pe);
    EXPECT_NE(g_pe, -1.0f);
    EXPECT_GE(g_msr[100], 1e-6f);
    EXPECT_NE(std::vector<float>(g_en, g_en + 51), en);
}

// With the overlay off the frame still runs the model and updates the curves
// and the entropy, so switching it on shows current values.
TEST_F(FrameCycleTest, OverlayOffKeepsModelAndCurvesRunning) {
    g_psycho = false;
    float pe = 0.0f;
    std::vector<float> en(g_en, g_en + 51);
    for (int f = 0; f < 4; ++f) {
        tone_block(f);
        g_pe = -1.0f;
        frame(pe);
        EXPECT_NE(g_pe, -1.0f) << "frame " << f;
        EXPECT_NE(std::vector<float>(g_en, g_en + 51), en) << "frame " << f;
        en.assign(g_en, g_en + 51);
    }
}

// Silence, then clicks: across more than one turn of the ring, each layer's
// entry is the block type the model delivered in the frame that wrote it.
TEST_F(FrameCycleTest, EachLayerKeepsTheBlockTypeOfItsFrame) {
    float pe = 0.0f;
    int shortFrames = 0, longFrames = 0;
    for (int f = 0; f < 60; ++f) {
        std::fill(block_.begin(), block_.end(), 0.0);
        if (f >= 8 && f % 6 < 3) {
            for (int64_t i = 300; i < g_bufferSize; i += 700) block_[i] = 0.9;
        }
        const int32_t written = g_buffwptr;
        frame(pe);
        ASSERT_EQ(g_buffwptr, (written + 1) % g_layerDepth);
        EXPECT_EQ(g_blockSwBuff[written], g_blkType == 2 ? 1 : 0)
            << "frame " << f << " type " << g_blkType;
        (g_blkType == 2 ? shortFrames : longFrames) += 1;
    }
    EXPECT_GT(shortFrames, 0);
    EXPECT_GT(longFrames, 0);
}

}  // namespace
