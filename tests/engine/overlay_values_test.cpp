// Guards the overlay's values in the display data: each band's energy and
// masking threshold are the model's values of the frame shown (the layer the
// readout shows) in dB by the readout's rule, its entropy the frame's own, in
// live and frozen frames, with none before the first whole frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "analysis/band_db.h"
#include "app/session.h"
#include "engine/audio.h"
#include "engine/display_frame.h"
#include "tests/support/session.h"

namespace {

constexpr int kBands = 49;  // long bands at 44 100 Hz

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A frame of one channel whose bands hold the given powers.
struct MadeFrame {
    std::vector<float> energy, threshold, ratio;
    FrameResult frame{};
    MadeFrame(std::vector<float> e, std::vector<float> t, float pe)
        : energy(std::move(e)), threshold(std::move(t)), ratio(energy.size(), 1.0f) {
        frame.channels = 1;
        frame.bands = static_cast<int>(energy.size());
        frame.pe[0] = pe;
        frame.energy[0] = energy.data();
        frame.threshold[0] = threshold.data();
        frame.ratio[0] = ratio.data();
    }
};

// Powers and their dB on the readout's scale, worked out by hand: exact
// decades, a half, and the floor for zero and anything under 1e-20.
TEST(OverlayValues, BandPowersInDecibels) {
    struct Case {
        float power;
        float db;
    };
    const Case cases[] = {{1.0f, 0.0f},        {1e4f, 40.0f},     {1e6f, 60.0f},   {0.5f, -3.0103f},
                          {1e-3f, -30.0f},     {1e-19f, -190.0f}, {0.0f, -200.0f}, {1e-21f, -200.0f},
                          {9.9e-21f, -200.0f}, {3.9e5f, 55.911f}, {1e30f, 300.0f}};
    std::vector<float> energy, threshold;
    for (const Case& c : cases) energy.push_back(c.power);
    for (auto it = std::rbegin(cases); it != std::rend(cases); ++it) threshold.push_back(it->power);
    const int n = static_cast<int>(energy.size());
    MadeFrame made(energy, threshold, 321.5f);

    DisplayData display;
    display.alloc(static_cast<unsigned>(g_bufferSize), n + 3);  // bands past the frame's
    overlay_values_update(display, &made.frame);
    EXPECT_TRUE(display.shownFrame);
    EXPECT_EQ(display.pe, 321.5f);
    for (int b = 0; b < n; ++b) {
        SCOPED_TRACE("band " + std::to_string(b));
        EXPECT_NEAR(display.energyDb[b], cases[b].db, 1e-3f);
        EXPECT_NEAR(display.thresholdDb[b], cases[n - 1 - b].db, 1e-3f);
        // The readout's numbers exactly, not just nearly.
        EXPECT_TRUE(same_bits(display.energyDb[b], power_db(energy[b])));
        EXPECT_TRUE(same_bits(display.thresholdDb[b], power_db(threshold[b])));
    }
    for (int b = n; b < n + 3; ++b) {
        EXPECT_EQ(display.energyDb[b], -200.0f);
        EXPECT_EQ(display.thresholdDb[b], -200.0f);
    }

    // A layer without a frame: nothing shown, every value at the floor.
    overlay_values_update(display, nullptr);
    EXPECT_FALSE(display.shownFrame);
    EXPECT_EQ(display.pe, 0.0f);
    for (int b = 0; b < n + 3; ++b) EXPECT_EQ(display.energyDb[b], -200.0f) << b;
}

// The display cycle on a signal that changes every block (a tone, noise that
// swells, clicks): after each frame's computation the values are those of
// the frame of the layer shown, bit for bit; frozen frames keep showing the
// last live frame's, and the first history, which holds no whole frame,
// shows none.
TEST(OverlayValues, FrameCycleShowsTheReadoutsFrame) {
    std::unique_ptr<Session> s = testsupport::make_session();
    ASSERT_EQ(s->display.energyDb.size(), static_cast<size_t>(kBands));
    std::vector<double> in(g_bufferSize), out(g_bufferSize);
    uint32_t seed = 17;
    int checked = 0;
    for (int f = 0; f < 16; ++f) {
        for (int64_t i = 0; i < g_bufferSize; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const double noise = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
            in[i] = 0.4 * std::sin(0.07 * static_cast<double>(f * g_bufferSize + i)) + 0.03 * f * noise;
        }
        if (f % 5 == 4) in[700] = 0.95;
        callme(out.data(), in.data(), static_cast<unsigned>(g_bufferSize), 0.0, 0, &s->shared);
        s->settings.freeze = f >= 10 && f < 13;
        s->shared.ready = true;
        const FrameControls controls = s->frame_controls();
        frame_compute(s->display, s->shared, s->live, s->playback.get(), controls);

        SCOPED_TRACE("frame " + std::to_string(f) + (controls.freeze ? " frozen" : ""));
        const int64_t shown = s->display.shown_layer(controls.freeze);
        const FrameResult* frame = s->live.layer_frame(shown, controls.channelShown);
        ASSERT_EQ(s->display.shownFrame, frame != nullptr);
        if (f == 0) {
            EXPECT_EQ(frame, nullptr);
            EXPECT_EQ(s->display.pe, 0.0f);
        }
        if (frame != nullptr) {
            EXPECT_TRUE(same_bits(s->display.pe, frame->pe[0]));
            for (int b = 0; b < kBands; ++b) {
                ASSERT_TRUE(same_bits(s->display.energyDb[b], power_db(frame->energy[0][b]))) << "band " << b;
                ASSERT_TRUE(same_bits(s->display.thresholdDb[b], power_db(frame->threshold[0][b]))) << "band " << b;
            }
            ++checked;
        }
        const std::vector<float> before = s->display.energyDb;
        frame_finish(s->display, s->shared, controls.freeze);
        if (controls.freeze) {
            // The next frozen frame shows the same frame: nothing moves.
            s->shared.ready = true;
            frame_compute(s->display, s->shared, s->live, s->playback.get(), controls);
            EXPECT_EQ(s->display.energyDb, before);
            frame_finish(s->display, s->shared, controls.freeze);
        }
    }
    EXPECT_EQ(checked, 15);
}

}  // namespace
