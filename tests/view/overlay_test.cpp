// Guards the overlay's per-frame bookkeeping: each band curve point is the
// model's long band, its lines' two display bins each averaged and weighted
// by the band's masking ratio from the layer's own frame; the halving
// smoothing of the curves and of the entropy, threshold below energy, and the
// layers' frames in the display cycle against the analysis core. Uses the real
// model; the spectrum is written directly or made by the display transform.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "analysis/live_analysis.h"
#include "analysis/signal_framer.h"
#include "app/session.h"
#include "display_transform/realfft.h"
#include "display_transform/window.h"
#include "engine/audio.h"
#include "engine/display_frame.h"
#include "tests/support/session.h"

namespace {

constexpr int kBands = 49;  // long bands at 44 100 Hz, lines 0 .. 1023
constexpr double kGain = 50.0;
constexpr double kTwoPi = 6.283185307179586;

class OverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        session_ = testsupport::make_session();
        history_.assign(g_windowSize, 0.0f);
        window_.assign(g_windowSize, 0.0f);
        hanning(window_.data(), g_windowSize);
        display().histbuff = history_.data();
        ASSERT_EQ(bands().size(), static_cast<size_t>(kBands));
        ASSERT_EQ(display().en.size(), static_cast<size_t>(kBands));
        energy_.assign(kBands, 1.0f);
        threshold_.assign(kBands, 0.5f);
        ratio_.assign(kBands, 1.0f);
        frame_ = FrameResult{};
        frame_.channels = 1;
        frame_.bands = kBands;
        frame_.energy[0] = energy_.data();
        frame_.threshold[0] = threshold_.data();
        frame_.ratio[0] = ratio_.data();
    }
    void TearDown() override { session_.reset(); }

    DisplayData& display() { return session_->display; }
    const std::vector<BandEdges>& bands() const { return session_->live.bands(); }
    // The display transform's buffer, which the tests write directly.
    std::vector<float>& spectrum() { return session_->display.specbuff; }
    const std::vector<float>& spectrum() const { return session_->display.specbuff; }

    // The overlay's step as the live frame runs it: after the dB layer.
    void update() {
        frame_db_layer(display(), static_cast<float>(kGain));
        band_curves_update(display(), bands(), &frame_, static_cast<float>(kGain));
    }

    const BandEdges& band(int b) const { return bands()[static_cast<size_t>(b)]; }

    void clear_curves() {
        for (int b = 0; b < kBands; ++b) display().en[b] = display().thr[b] = 0.0f;
    }

    // The display transform of the history, as the live frame makes it.
    void transform_history() {
        spectrum() = history_;
        apply_window(spectrum().data(), window_.data(), g_windowSize);
        rfft(spectrum().data(), static_cast<int64_t>(g_FFTsize), 1);
    }

    // Band sums from the spectrum and the band ratios, in double throughout:
    // line j's two display bins 2j and 2j + 1, averaged.
    void oracle_sums(std::vector<double>& thr, std::vector<double>& en) const {
        thr.assign(kBands, 0.0);
        en.assign(kBands, 0.0);
        for (int b = 0; b < kBands; ++b) {
            for (int p = 2 * band(b).firstLine; p <= 2 * band(b).lastLine + 1; ++p) {
                const double re = spectrum()[2 * p], im = spectrum()[2 * p + 1];
                const double m = std::sqrt(re * re + im * im);
                thr[b] += 0.5 * 20.0 * std::log10(1.0 + m * kGain * ratio_[b]);
                en[b] += 0.5 * 20.0 * std::log10(1.0 + m * kGain);
            }
        }
    }

    std::unique_ptr<Session> session_;
    std::vector<float> history_, window_;
    std::vector<float> energy_, threshold_, ratio_;
    FrameResult frame_{};
};

TEST_F(OverlayTest, SilenceKeepsEveryCurveAtZero) {
    for (int frame = 0; frame < 6; ++frame) {
        transform_history();
        update();
        for (int b = 0; b < kBands; ++b) {
            ASSERT_EQ(display().en[b], 0.0f) << "band " << b << " frame " << frame;
            ASSERT_EQ(display().thr[b], 0.0f) << "band " << b << " frame " << frame;
        }
    }
    EXPECT_TRUE(std::isfinite(display().pe));
}

// A single non-zero display bin p lands in the band that holds model line
// p / 2, the line at its frequency, with half its term (its pair's other bin
// is 0), weighted by that band's ratio; the distinct ratio of every band
// tells which was read. The cases sit on band edges, odd bins and the top
// bin. (The curves used to lay the widths on display bins, so point b stood
// for half of band b's frequencies and the points ended at 11 kHz.)
TEST_F(OverlayTest, BinPLandsInTheBandOfLineHalfP) {
    for (int b = 0; b < kBands; ++b) ratio_[b] = static_cast<float>(b + 1) / 64.0f;

    std::vector<int> cases = {0, 1, 3, 101, 511, 512, 513, 1022, 1023, 1024, 2046, 2047};
    for (int b : {1, 2, 20, 23, 40, 48}) {
        cases.push_back(2 * band(b).firstLine);
        cases.push_back(2 * band(b).firstLine - 1);
        cases.push_back(2 * band(b).lastLine + 1);
    }
    for (int p0 : cases) {
        SCOPED_TRACE("bin " + std::to_string(p0));
        std::fill(spectrum().begin(), spectrum().end(), 0.0f);
        spectrum()[2 * p0] = 0.6f;  // magnitude 1 from both parts of the pair
        spectrum()[2 * p0 + 1] = 0.8f;
        clear_curves();
        display().pe = 0.0f;
        update();

        int holder = 0;
        while (band(holder).lastLine < p0 / 2) ++holder;
        const double m = std::sqrt(double(0.6f) * 0.6f + double(0.8f) * 0.8f);
        const double en = 0.5 * 20.0 * std::log10(1.0 + m * kGain) / 2.0;
        const double thr = 0.5 * 20.0 * std::log10(1.0 + m * kGain * ratio_[holder]) / 2.0;
        for (int b = 0; b < kBands; ++b) {
            if (b == holder) {
                EXPECT_NEAR(display().en[b], en, 1e-6 * en) << "band " << b;
                EXPECT_NEAR(display().thr[b], thr, 1e-6 * thr) << "band " << b;
            } else {
                EXPECT_EQ(display().en[b], 0.0f) << "band " << b;
                EXPECT_EQ(display().thr[b], 0.0f) << "band " << b;
            }
        }
    }
}

// The 49 bands tile lines 0 .. 1023, so display bins 0 .. 2047 all count,
// each once: with every bin at magnitude 1, band b holds its line count times
// the one-bin term. (There used to be 51 points, the last two always 0.)
TEST_F(OverlayTest, BandsCoverEveryDisplayBinOnce) {
    for (int p = 0; p < static_cast<int>(g_bufferSize); ++p) spectrum()[2 * p] = 1.0f;
    ASSERT_EQ(band(0).firstLine, 0);
    ASSERT_EQ(band(kBands - 1).lastLine, 1023);
    update();
    const double term = 20.0 * std::log10(1.0 + kGain);
    for (int b = 0; b < kBands; ++b) {
        const double lines = band(b).lastLine - band(b).firstLine + 1;
        EXPECT_NEAR(display().en[b], lines * term / 2.0, 1e-5 * lines * term) << "band " << b;
        EXPECT_NEAR(display().thr[b], display().en[b], 1e-5 * display().en[b]) << "band " << b;  // ratio 1
    }
}

// A steady spectrum and steady ratios: after k live frames each curve stands
// at (1 - 2^-k) of its band sum, the remaining distance halving per frame;
// the entropy follows the same average.
TEST_F(OverlayTest, SteadySignalConvergesByHalves) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> part(-0.05f, 0.05f);
    std::uniform_real_distribution<float> ratio(1e-6f, 1.0f);
    for (int p = 0; p < static_cast<int>(g_bufferSize); ++p) {
        spectrum()[2 * p] = part(rng);
        spectrum()[2 * p + 1] = part(rng);
    }
    for (int b = 0; b < kBands; ++b) ratio_[b] = ratio(rng);
    std::vector<double> thrSum, enSum;
    oracle_sums(thrSum, enSum);

    const float delivered = 321.5f;
    ASSERT_EQ(display().pe, 0.0f);
    for (int frame = 1; frame <= 10; ++frame) {
        frame_.pe[0] = delivered;
        update();
        const double left = std::ldexp(1.0, -frame);  // remaining share of the distance
        for (int b = 0; b < kBands; ++b) {
            ASSERT_GT(thrSum[b], 0.0);
            EXPECT_NEAR(enSum[b] - display().en[b], left * enSum[b], 2e-6 * enSum[b])
                << "band " << b << " frame " << frame;
            EXPECT_NEAR(thrSum[b] - display().thr[b], left * thrSum[b], 2e-6 * thrSum[b])
                << "band " << b << " frame " << frame;
        }
        EXPECT_NEAR(delivered - display().pe, left * delivered, 1e-5 * delivered) << "frame " << frame;
    }
    for (int b = 0; b < kBands; ++b) {
        EXPECT_LT(enSum[b] - display().en[b], enSum[b] / 1000.0) << "band " << b;
        EXPECT_LT(thrSum[b] - display().thr[b], thrSum[b] / 1000.0) << "band " << b;
    }
}

// The real model's frames on a changing signal (tone, noise, bursts), each
// with the spectrum of the history its frame starts: in every frame each
// band's threshold sum stays at or below its energy sum.
TEST_F(OverlayTest, ThresholdNeverAboveEnergyInAFrame) {
    std::mt19937 rng(11);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    long framesWithSignal = 0;
    std::vector<float> block(g_bufferSize);
    LiveAnalysis& live = session_->live;
    for (int frame = 0; frame < 24; ++frame) {
        const float level = (frame % 5 == 3) ? 0.5f : 0.02f;
        std::copy(history_.begin() + g_bufferSize, history_.end(), history_.begin());
        for (int64_t i = 0; i < g_bufferSize; ++i) {
            const double t = static_cast<double>(frame * g_bufferSize + i) / 44100.0;
            history_[g_bufferSize + i] = static_cast<float>(0.3 * std::sin(kTwoPi * 1000.0 * t)) + level * noise(rng);
        }
        const float* const history[1] = {history_.data()};
        live.step(history, static_cast<uint64_t>(frame + 1), 0);
        transform_history();
        clear_curves();
        frame_db_layer(display(), static_cast<float>(kGain));
        band_curves_update(display(), bands(), live.layer_frame(0, session_->settings.channelShown),
                           static_cast<float>(kGain));
        bool any = false;
        for (int b = 0; b < kBands; ++b) {
            ASSERT_LE(display().thr[b], display().en[b]) << "band " << b << " frame " << frame;
            any = any || display().thr[b] > 0.0f;
        }
        framesWithSignal += any ? 1 : 0;
    }
    EXPECT_GE(framesWithSignal, 20);
}

// A frame whose power overflows (input near the top of float range) or whose
// entropy is not finite is left out of the averages; the next ordinary frame
// moves them as usual, so one bad stretch does not leave them infinite. A
// layer without a frame changes nothing.
TEST_F(OverlayTest, NonFiniteFrameIsLeftOutOfTheAverages) {
    for (int b = 0; b < kBands; ++b) ratio_[b] = 0.5f;
    for (int b = 0; b < kBands; ++b) display().en[b] = display().thr[b] = 8.0f;
    display().pe = 40.0f;

    spectrum()[2 * 3] = 1e30f;  // its square overflows to infinity: bin 3, band 0
    frame_.pe[0] = std::numeric_limits<float>::quiet_NaN();
    update();
    EXPECT_EQ(display().pe, 40.0f);
    EXPECT_EQ(display().en[0], 8.0f);
    EXPECT_EQ(display().thr[0], 8.0f);
    EXPECT_EQ(display().en[1], 4.0f);  // untouched bands still average with 0
    EXPECT_EQ(display().thr[1], 4.0f);

    spectrum()[2 * 3] = 0.0f;
    frame_.pe[0] = 20.0f;
    update();
    EXPECT_EQ(display().pe, 30.0f);
    EXPECT_EQ(display().en[0], 4.0f);
    EXPECT_EQ(display().thr[0], 4.0f);

    frame_db_layer(display(), static_cast<float>(kGain));
    band_curves_update(display(), bands(), nullptr, static_cast<float>(kGain));
    EXPECT_EQ(display().pe, 30.0f);
    EXPECT_EQ(display().en[0], 4.0f);
}

TEST_F(OverlayTest, BuffersStartCleared) {
    // Dirty the curves first: a second start-up must not keep them.
    for (int b = 0; b < kBands; ++b) display().en[b] = display().thr[b] = 5.0f;
    display().pe = 5.0f;
    display().alloc(static_cast<unsigned int>(g_bufferSize), kBands);
    ASSERT_EQ(display().en.size(), static_cast<size_t>(kBands));
    ASSERT_EQ(display().thr.size(), static_cast<size_t>(kBands));
    for (int b = 0; b < kBands; ++b) {
        EXPECT_EQ(display().en[b], 0.0f);
        EXPECT_EQ(display().thr[b], 0.0f);
    }
    EXPECT_EQ(display().pe, 0.0f);
}

// The overlay's steps inside the computation of the display frame, on
// histories handed over as the audio callback hands them.
class FrameCycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        session_ = testsupport::make_session();
        session_->settings.view.freqGain = static_cast<float>(kGain);
        ASSERT_EQ(session_->live.bands().size(), static_cast<size_t>(kBands));
        block_.assign(g_bufferSize, 0.0);
    }
    void TearDown() override { session_.reset(); }

    // One block through the real audio callback, then (unless skipped) one
    // frame with audio ready: compute and finish, as the session's frame
    // runs them around its drawing.
    void frame(bool display = true) {
        Session& s = *session_;
        std::vector<double> out(g_bufferSize);
        callme(out.data(), block_.data(), static_cast<unsigned int>(g_bufferSize), 0.0, 0, &s.shared);
        sent_.emplace_back(block_.begin(), block_.end());
        if (!display) return;
        s.shared.ready.store(true);
        frame_compute(s.display, s.shared, s.live, s.playback.get(), s.frame_controls());
        frame_finish(s.display, s.shared, s.settings.freeze);
    }

    const FrameResult* layer_frame(int64_t layer) const {
        return session_->live.layer_frame(layer, session_->settings.channelShown);
    }
    const std::vector<float>& en() const { return session_->display.en; }
    const std::vector<float>& thr() const { return session_->display.thr; }

    void tone_block(int index) {
        for (int64_t i = 0; i < g_bufferSize; ++i) {
            const double t = static_cast<double>(index * g_bufferSize + i) / 44100.0;
            block_[i] = 0.25 * std::sin(kTwoPi * 1000.0 * t);
        }
    }

    // The analysis core at hop 2048 over every block sent, as floats.
    std::vector<std::vector<float>> core_frames(std::vector<long>* types = nullptr) const {
        SignalFramer framer({44100, 1, 2048, 0});
        std::vector<std::vector<float>> rows;
        for (const auto& b : sent_) {
            std::vector<float> f(b.begin(), b.end());
            const float* p = f.data();
            framer.push(&p, f.size(), [&](const FrameResult& r) {
                std::vector<float> row = {r.pe[0]};
                row.insert(row.end(), r.energy[0], r.energy[0] + r.bands);
                row.insert(row.end(), r.threshold[0], r.threshold[0] + r.bands);
                row.insert(row.end(), r.ratio[0], r.ratio[0] + r.bands);
                rows.push_back(row);
                if (types != nullptr) types->push_back(r.blockType[0]);
            });
        }
        return rows;
    }

    static std::vector<float> row_of(const FrameResult& r) {
        std::vector<float> row = {r.pe[0]};
        row.insert(row.end(), r.energy[0], r.energy[0] + r.bands);
        row.insert(row.end(), r.threshold[0], r.threshold[0] + r.bands);
        row.insert(row.end(), r.ratio[0], r.ratio[0] + r.bands);
        return row;
    }

    std::unique_ptr<Session> session_;
    std::vector<double> block_;
    std::vector<std::vector<double>> sent_;
};

// Frozen frames run no model step and leave the curves, the entropy and the
// layers' frames as they were; the first live frame after them stores the
// frame of its history's older block again.
TEST_F(FrameCycleTest, FrozenFramesRunNoModelAndKeepTheOverlayState) {
    for (int f = 0; f < 6; ++f) {
        tone_block(f);
        frame();
    }
    ASSERT_GT(en()[10], 0.0f);
    const std::vector<float> enBefore = en(), thrBefore = thr();
    std::vector<int64_t> frames;
    for (int64_t L = 0; L < g_layerDepth; ++L) frames.push_back(layer_frame(L) ? layer_frame(L)->index : -1);
    const float peBefore = session_->display.pe;

    session_->settings.freeze = true;
    for (int f = 6; f < 9; ++f) {
        tone_block(f);
        for (double& s : block_) s *= 3.0;  // new audio that would change every curve
        frame();
        EXPECT_EQ(session_->display.pe, peBefore);
        EXPECT_EQ(en(), enBefore);
        EXPECT_EQ(thr(), thrBefore);
        for (int64_t L = 0; L < g_layerDepth; ++L)
            EXPECT_EQ(layer_frame(L) ? layer_frame(L)->index : -1, frames[L]) << "layer " << L;
    }

    session_->settings.freeze = false;
    tone_block(9);
    const int32_t written = session_->display.buffwptr;
    frame();
    ASSERT_NE(layer_frame(written), nullptr);
    EXPECT_EQ(layer_frame(written)->index, 8);
    EXPECT_NE(en(), enBefore);
}

// With the overlay off the frame still runs the model and updates the curves
// and the entropy, so switching it on shows current values.
TEST_F(FrameCycleTest, OverlayOffKeepsModelAndCurvesRunning) {
    session_->settings.psycho = false;
    std::vector<float> enBefore = en();
    for (int f = 0; f < 4; ++f) {
        tone_block(f);
        const int32_t written = session_->display.buffwptr;
        frame();
        if (f == 0) continue;  // the first history holds no whole frame
        EXPECT_NE(layer_frame(written), nullptr) << "frame " << f;
        EXPECT_NE(en(), enBefore) << "frame " << f;
        enBefore = en();
    }
}

// Silence, then clicks, across more than one turn of the ring, with a display
// that now and then misses one block (it takes only the newest history): each
// layer holds the frame of its history's older block, stream block n - 2 for
// the n-th history, with the core's values for that block bit for bit, and
// its block type. (The layer used to carry what the model returned in the
// frame that wrote it: the results of the call before, one or two layers
// after the samples they describe.)
TEST_F(FrameCycleTest, EachLayerHoldsTheCoresFrameOfItsOlderBlock) {
    std::vector<std::pair<int32_t, int64_t>> written;  // layer, expected frame
    for (int f = 0; f < 60; ++f) {
        std::fill(block_.begin(), block_.end(), 0.0);
        if (f >= 8 && f % 6 < 3) {
            for (int64_t i = 300; i < g_bufferSize; i += 700) block_[i] = 0.9;
        }
        const bool shown = f % 13 != 5;  // a block the display misses
        const int32_t layer = session_->display.buffwptr;
        frame(shown);
        if (shown && f >= 1) written.emplace_back(layer, f - 1);
    }
    std::vector<long> types;
    const auto core = core_frames(&types);
    int shortFrames = 0, checked = 0;
    // Only the last 48 layers written still hold their frames.
    for (size_t w = written.size() - static_cast<size_t>(g_layerDepth); w < written.size(); ++w) {
        const auto [layer, index] = written[w];
        const FrameResult* r = layer_frame(layer);
        ASSERT_NE(r, nullptr) << "layer " << layer;
        ASSERT_EQ(r->index, index) << "layer " << layer;
        EXPECT_EQ(r->startSample, index * 2048);
        EXPECT_EQ(r->blockType[0], types[static_cast<size_t>(index)]) << "frame " << index;
        const std::vector<float> row = row_of(*r), want = core[static_cast<size_t>(index)];
        ASSERT_EQ(row.size(), want.size());
        for (size_t i = 0; i < row.size(); ++i)
            ASSERT_EQ(std::memcmp(&row[i], &want[i], sizeof(float)), 0) << "frame " << index << " value " << i;
        shortFrames += r->blockType[0] == 2;
        ++checked;
    }
    EXPECT_EQ(checked, g_layerDepth);
    EXPECT_GT(shortFrames, 0);
}

}  // namespace
