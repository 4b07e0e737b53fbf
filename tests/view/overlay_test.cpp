// Guards the overlay's state in the display cycle: frozen frames keep it, the
// overlay switched off keeps it running, one entropy on screen (the status
// label's is the readout's), and the layers' frames against the analysis
// core. Uses the real model through the audio callback.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/live_analysis.h"
#include "analysis/signal_framer.h"
#include "app/session.h"
#include "engine/audio.h"
#include "engine/display_frame.h"
#include "tests/support/session.h"
#include "view/readout.h"
#include "view/status.h"

namespace {

constexpr int kBands = 49;  // long bands at 44 100 Hz, lines 0 .. 1023
constexpr double kGain = 50.0;
constexpr double kTwoPi = 6.283185307179586;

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
    const std::vector<float>& en() const { return session_->display.energyDb; }
    const std::vector<float>& thr() const { return session_->display.thresholdDb; }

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
    ASSERT_GT(en()[10], 0.0f);  // the tone's band, well above the floor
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

// One entropy on screen: in live and frozen frames the status row's PE label
// prints the number the readout prints for the frame shown (and the bar
// draws, display.pe); before the first whole frame the label reads 0.
TEST_F(FrameCycleTest, StatusEntropyIsTheReadoutFramesEntropy) {
    int compared = 0;
    for (int f = 0; f < 12; ++f) {
        tone_block(f);
        if (f % 4 == 2) block_[500] = 0.9;  // clicks: short frames, larger entropies
        session_->settings.freeze = f >= 8 && f < 10;
        frame();
        Session& s = *session_;
        const StatusState state = status_state(s.settings, s.live.channels(), nullptr, 0, s.display.pe);
        char label[kStatusTextSize];
        ASSERT_TRUE(status_label(6, state, label));
        const int64_t shown = ring_index(s.display.buffwptr, 1);  // the frame just finished showed it
        const FrameResult* r = layer_frame(shown);
        if (r == nullptr) {
            EXPECT_STREQ(label, "PE:   0.00") << "frame " << f;
            continue;
        }
        char text[kReadoutLines][kReadoutTextSize];
        readout_text(r, s.live.bands(), 0, text);
        const std::string line = text[2];
        const std::string readoutPe = line.substr(line.rfind("PE: ") + 4);
        const std::string statusPe = std::string(label).substr(std::string(label).find_first_not_of(" ", 3));
        EXPECT_EQ(statusPe, readoutPe) << "frame " << f;
        EXPECT_EQ(s.display.pe, r->pe[0]) << "frame " << f;
        ++compared;
    }
    EXPECT_EQ(compared, 11);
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
