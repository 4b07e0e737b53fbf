// Guards what a frame draws, read back through GL feedback mode in a real
// context: strip and point counts of the waterfall, single spectrum and time
// trace; which layer each waterfall strip shows, its depth and colour (the
// newest at the back in black, the previous one at the front); vertex
// positions on both axes, the waterfall's pairs of bins; tones landing at
// their frequency over the labelled range and nothing past it, the overlay's
// peak in the tone's band; the time trace, refreshed only by a live frame;
// and a whole display frame of the session.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "app/camera.h"
#include "app/session.h"
#include "engine/audio.h"
#include "engine/display_frame.h"
#include "tests/support/gl_context.h"
#include "tests/support/gl_feedback.h"
#include "tests/support/session.h"
#include "view/layout.h"
#include "view/axis.h"
#include "view/overlay.h"
#include "view/scene.h"
#include "view/status.h"

namespace {

using testsupport::FbStrip;
using testsupport::FbVertex;

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr double kHalf = 20.0;  // orthographic view volume: +-20 in x, y, z

// Scene y of a layer's dB value as the spectrum draws it: kSpectrumDbTop and
// above at the top of its height.
double spectrum_y(double db) { return kSpectrumBase + std::min(db, kSpectrumDbTop) * kSpectrumHeight / kSpectrumDbTop; }

// A linear view of the scene: window coordinates map straight back.
void linear_view() {
    glViewport(0, 0, kWidth, kHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-kHalf, kHalf, -kHalf, kHalf, -kHalf, kHalf);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// Scene coordinates (before the scene transform's rotation, which is 0 here,
// but after its translation) of a feedback vertex under the test projection.
struct Point {
    double x, y, z;
};
Point scene_point(const FbVertex& v) {
    return {v.x / kWidth * 2 * kHalf - kHalf, v.y / kHeight * 2 * kHalf - kHalf, kHalf * (1.0 - 2.0 * v.z)};
}

// The strips of the spectrum and the time trace inside the scene transform, as
// the display frame draws them.
std::vector<FbStrip> draw_scene(const Session& s) {
    return testsupport::capture_line_strips([&s] {
        glPushMatrix();
        glRotatef(s.settings.view.rotate_y, 0.0f, 1.0f, 0.0f);
        glTranslatef(0.0f, 0.0f, 3.0f);
        const FrameLayout layout = frame_layout(s.settings);
        spectrum_draw(layout, s.settings, s.display);
        if (!s.settings.psycho) time_trace_draw(layout, s.settings, s.display);
        glPopMatrix();
    });
}

// One audio block through the real callback.
void feed(Session& s, const std::vector<double>& block) {
    std::vector<double> in = block, out(block.size());
    callme(out.data(), in.data(), static_cast<unsigned>(block.size()), 0.0, 0, &s.shared);
}

// A frame's computation and end, as the session's frame runs them around
// its drawing, with fresh audio signalled.
void compute_frame(Session& s) {
    s.shared.ready = true;
    frame_compute(s.display, s.shared, s.live, s.playback.get(), s.frame_controls());
    frame_finish(s.display, s.shared, s.settings.freeze);
}

class Scene : public testsupport::GlTest {
protected:
    void SetUp() override {
        session_ = testsupport::make_session();
        linear_view();
    }
    void TearDown() override { session_.reset(); }

    std::vector<FbStrip> draw() const { return draw_scene(*session_); }
    ViewSettings& settings() { return session_->settings; }
    DisplayData& display() { return session_->display; }

    std::unique_ptr<Session> session_;
};

TEST_F(Scene, StripAndPointCounts) {
    const float floor = 4000.0f / 22050.0f;
    struct Case {
        bool waterfall;
        float bandWidth;
        bool logAxis;
        size_t strips;
        size_t points;
    };
    const Case cases[] = {
        {true, 0.5f, false, 48, 512}, {true, floor, false, 48, 186}, {true, 1.0f, false, 48, 1024},
        {true, 0.5f, true, 48, 512},  {false, 1.0f, false, 1, 2048}, {false, 0.5f, false, 1, 1024},
        {false, floor, true, 1, 372},
    };
    settings().psycho = false;
    for (const Case& c : cases) {
        settings().waterfall = c.waterfall;
        settings().view.bandWidth = c.bandWidth;
        settings().logAxis = c.logAxis;
        const std::vector<FbStrip> strips = draw();
        ASSERT_EQ(strips.size(), c.strips + 1) << c.waterfall << " " << c.bandWidth;
        for (size_t s = 0; s < c.strips; ++s) {
            EXPECT_EQ(strips[s].size(), c.points) << "strip " << s << ", bandwidth " << c.bandWidth;
        }
        EXPECT_EQ(strips.back().size(), 2048u) << "time trace";
    }
}

TEST_F(Scene, NewestLayerAtTheBackInBlackPreviousAtTheFront) {
    settings().psycho = false;
    display().buffwptr = 5;  // the ring wraps below index 0
    for (int64_t L = 0; L < g_layerDepth; ++L) {
        for (int64_t i = 0; i < g_bufferSize; ++i) display().buffer[L][i] = 0.01 * static_cast<double>(L);
    }
    const std::vector<FbStrip> strips = draw();
    ASSERT_EQ(strips.size(), 49u);
    for (int64_t k = g_layerDepth; k >= 1; --k) {
        const FbStrip& strip = strips[static_cast<size_t>(g_layerDepth - k)];
        int64_t L = (display().buffwptr - k) % g_layerDepth;
        if (L < 0) L += g_layerDepth;
        const double a = static_cast<double>(g_layerDepth - k) / g_layerDepth;
        for (size_t i = 0; i < strip.size(); i += 101) {
            const Point p = scene_point(strip[i]);
            ASSERT_NEAR(p.y, spectrum_y(0.01 * static_cast<double>(L)), 1e-4) << "k " << k;
            ASSERT_NEAR(p.z, 3.0 + 0.2 * static_cast<double>(1 - k), 1e-4) << "k " << k;
            ASSERT_NEAR(strip[i].r, 0.5 * a, 1e-6) << "k " << k;
            ASSERT_NEAR(strip[i].g, a, 1e-6) << "k " << k;
            ASSERT_NEAR(strip[i].b, 0.5 * a, 1e-6) << "k " << k;
        }
    }
    // Drawn first and farthest back: the layer written in this frame, black.
    const FbVertex& back = strips.front()[0];
    EXPECT_NEAR(scene_point(back).y, spectrum_y(0.05), 1e-4);
    EXPECT_EQ(back.r + back.g + back.b, 0.0f);
    EXPECT_GT(back.z, strips[46][0].z);
    // Drawn last, at the front (z = 0 before the scene's +3): the previous one.
    const FbVertex& front = strips[47][0];
    EXPECT_NEAR(scene_point(front).y, spectrum_y(0.04), 1e-4);
    EXPECT_NEAR(scene_point(front).z, 3.0, 1e-4);
    EXPECT_NEAR(front.g, 47.0 / 48.0, 1e-6);
}

TEST_F(Scene, BinsSitOnTheLinearOrLogAxis) {
    settings().psycho = false;
    for (int64_t i = 0; i < g_bufferSize; ++i) display().buffer[0][i] = 0.0;
    struct Case {
        bool waterfall;
        bool logAxis;
        float bandWidth;
    };
    for (const Case& c :
         {Case{true, false, 0.5f}, Case{true, true, 0.5f}, Case{false, false, 1.0f}, Case{false, true, 0.75f}}) {
        settings().waterfall = c.waterfall;
        settings().logAxis = c.logAxis;
        settings().view.bandWidth = c.bandWidth;
        const std::vector<FbStrip> strips = draw();
        const FbStrip& strip = c.waterfall ? strips[47] : strips[0];
        const double n = static_cast<double>(c.bandWidth) * 2048.0;
        for (size_t i = 0; i < strip.size(); i += 37) {
            // Bin i of the waterfall stands where the single spectrum has bin 2i.
            const double bin = c.waterfall ? 2.0 * static_cast<double>(i) : static_cast<double>(i);
            const double x = c.logAxis ? 3.0 / std::log10(n) * std::log10(bin + 1.0) - 1.5 : bin * 3.0 / n - 1.5;
            ASSERT_NEAR(scene_point(strip[i]).x, 1.5 * x, 1e-4) << c.waterfall << c.logAxis << " " << i;
        }
        EXPECT_NEAR(scene_point(strip.front()).x, -2.25, 1e-4);
        EXPECT_LT(scene_point(strip.back()).x, 2.25);
        EXPECT_GT(scene_point(strip.back()).x, 2.2);
    }
}

// Waterfall vertex j stands for bins 2j and 2j + 1 and takes the larger: a
// peak one bin wide keeps its height whether it falls on the even or the odd
// bin, up to the top of the range; a peak above kSpectrumDbTop stands at the
// top.
TEST_F(Scene, WaterfallVertexIsTheLargerBinOfItsPair) {
    settings().psycho = false;
    settings().view.bandWidth = 1.0f;
    const int32_t front = ring_index(display().buffwptr, 1);
    for (int64_t i = 0; i < g_bufferSize; ++i) display().buffer[front][i] = 0.001 * static_cast<double>(i % 7);
    for (int64_t bin : {2, 371, 1394, 2046, 2047}) display().buffer[front][bin] = 15.0;
    for (int64_t bin : {600, 1601}) display().buffer[front][bin] = 45.0;
    const FbStrip strip = draw()[47];
    ASSERT_EQ(strip.size(), 1024u);
    for (size_t j = 0; j < strip.size(); ++j) {
        const double y = std::max(display().buffer[front][2 * j], display().buffer[front][2 * j + 1]);
        ASSERT_NEAR(scene_point(strip[j]).y, spectrum_y(y), 1e-4) << "vertex " << j;
    }
    EXPECT_NEAR(scene_point(strip[300]).y, kSpectrumBase + kSpectrumHeight, 1e-4);
}

TEST_F(Scene, SingleSpectrumShowsTheLayerAtTheWriteIndex) {
    settings().psycho = false;
    settings().waterfall = false;
    display().buffwptr = 7;
    for (int64_t i = 0; i < g_bufferSize; ++i) {
        display().buffer[6][i] = 1.0;
        display().buffer[7][i] = 5.0 * static_cast<double>(i % 8);  // up to 35 dB, past the top
    }
    const FbStrip strip = draw().front();
    ASSERT_EQ(strip.size(), 1024u);
    for (size_t i = 0; i < strip.size(); ++i) {
        ASSERT_NEAR(scene_point(strip[i]).y, spectrum_y(5.0 * static_cast<double>(i % 8)), 1e-4) << i;
    }
    EXPECT_NEAR(strip[0].r, 0.5f, 1e-6);
    EXPECT_NEAR(strip[0].g, 1.0f, 1e-6);
    EXPECT_NEAR(scene_point(strip[0]).z, 3.0, 1e-4);
}

TEST_F(Scene, TimeTraceIsTheWindowedNewestBlockRefreshedOnlyWhenLive) {
    const double kMiddle = 0.5 * (kOverlayBottom + kOverlayTop);
    settings().psycho = false;
    std::vector<double> older(g_bufferSize, 9.0), newer(g_bufferSize);
    for (int64_t i = 0; i < g_bufferSize; ++i) {
        newer[i] = 0.1f * std::sin(0.01f * static_cast<float>(g_bufferSize + i));
    }
    feed(*session_, older);
    feed(*session_, newer);
    compute_frame(*session_);  // a live frame refreshes the trace
    for (float bandWidth : {0.5f, 1.0f, 4000.0f / 22050.0f}) {
        settings().view.bandWidth = bandWidth;
        const FbStrip trace = draw().back();
        ASSERT_EQ(trace.size(), 2048u);
        for (size_t i = 0; i < trace.size(); i += 13) {
            const double y =
                kMiddle + 5.0 * static_cast<double>(static_cast<float>(newer[i]) * display().timewindow[i]);
            ASSERT_NEAR(scene_point(trace[i]).y, y, 1e-4) << i;
            ASSERT_NEAR(scene_point(trace[i]).x, 1.3 * (-1.5 + 3.0 * static_cast<double>(i) / 2048.0), 1e-3) << i;
        }
        EXPECT_NEAR(trace[0].r, 1.0f, 1e-6);
        EXPECT_NEAR(trace[0].g, 0.5f, 1e-6);
        EXPECT_NEAR(trace[0].b, 0.5f, 1e-6);
    }

    // Frozen: the trace keeps its last contents, though the frame takes new
    // audio.
    const std::vector<float> kept = display().timebuff;
    feed(*session_, std::vector<double>(g_bufferSize, 0.5));
    feed(*session_, std::vector<double>(g_bufferSize, 0.5));
    settings().freeze = true;
    compute_frame(*session_);
    ASSERT_EQ(display().histbuff[g_bufferSize + 100], 0.5f);
    const FbStrip frozen = draw().back();
    EXPECT_EQ(display().timebuff, kept);
    EXPECT_NEAR(scene_point(frozen[100]).y, kMiddle + 5.0 * static_cast<double>(kept[100]), 1e-4);

    // A loud block stands flat at the edges of the overlay's place, over
    // neither the readout nor the status row.
    settings().freeze = false;
    std::vector<double> loud(g_bufferSize);
    for (int64_t i = 0; i < g_bufferSize; ++i) loud[i] = 0.9 * std::sin(0.05 * static_cast<double>(i));
    feed(*session_, loud);
    compute_frame(*session_);
    const FbStrip clamped = draw().back();
    int atEdges = 0;
    for (size_t i = 0; i < clamped.size(); ++i) {
        const double want = std::clamp(kMiddle + 5.0 * static_cast<double>(display().timebuff[i]),
                                       static_cast<double>(kOverlayBottom), static_cast<double>(kOverlayTop));
        ASSERT_NEAR(scene_point(clamped[i]).y, want, 1e-4) << i;
        atEdges += std::fabs(want - kOverlayBottom) < 1e-9 || std::fabs(want - kOverlayTop) < 1e-9;
    }
    EXPECT_GT(atEdges, 500);
}

TEST_F(Scene, SceneTurnsAboutYBeforeMovingForward) {
    settings().psycho = false;
    settings().view.rotate_y = 90.0f;
    const FbStrip front = draw()[47];
    // (-2.25, kSpectrumBase, 0) moved to z = 3, then turned a quarter about +y.
    const Point p = scene_point(front[0]);
    EXPECT_NEAR(p.x, 3.0, 1e-4);
    EXPECT_NEAR(p.y, kSpectrumBase, 1e-4);
    EXPECT_NEAR(p.z, 2.25, 1e-4);
}

// At the default camera in an 800 x 600 window, every layer at the top of
// the spectrum's scale, in the waterfall and the single spectrum, on both
// axes: the spectrum stays under the band labels, the lowest text of the
// overlay.
TEST_F(Scene, SpectrumAtItsTopStaysUnderTheBandLabels) {
    camera_apply(settings(), kWidth, kHeight);
    for (auto& layer : display().buffer) std::fill(layer.begin(), layer.end(), 100.0);
    const auto in_scene = [this](const std::function<void()>& draw) {
        return testsupport::capture_line_strips([&] {
            glPushMatrix();
            glTranslatef(0.0f, 0.0f, 3.0f);
            draw();
            glPopMatrix();
        });
    };
    double labelsLow = 1e9;
    for (const FbStrip& s : in_scene([this] { band_axis_draw(frame_layout(settings()), session_->live.bands()); }))
        for (const FbVertex& v : s) labelsLow = std::min(labelsLow, static_cast<double>(v.y));
    ASSERT_LT(labelsLow, 1e9);
    for (bool waterfall : {true, false}) {
        for (bool logAxis : {false, true}) {
            settings().waterfall = waterfall;
            settings().logAxis = logAxis;
            double top = -1e9;
            for (const FbStrip& s :
                 in_scene([this] { spectrum_draw(frame_layout(settings()), settings(), display()); }))
                for (const FbVertex& v : s) top = std::max(top, static_cast<double>(v.y));
            EXPECT_LT(top, labelsLow - 2.0) << "waterfall " << waterfall << ", log " << logAxis;
        }
    }
}

// Every tick of the frequency axis has its label under it, the top one too
// (it used to be left out under the bandwidth label), on both axes and at the
// bandwidth's ends.
TEST_F(Scene, EveryFrequencyTickHasItsLabel) {
    for (float bandWidth : {0.5f, 1.0f, 4000.0f / 22050.0f}) {
        for (bool logAxis : {false, true}) {
            settings().view.bandWidth = bandWidth;
            settings().logAxis = logAxis;
            SCOPED_TRACE("bandwidth " + std::to_string(bandWidth) + ", log " + std::to_string(logAxis));
            const FrameLayout layout = frame_layout(settings());
            const std::vector<double> ticks =
                axis_ticks_hz(static_cast<double>(bandWidth) * settings().nyquist_hz(), logAxis);
            size_t want = 0;
            char text[32];
            for (double hz : ticks) {
                axis_tick_label(hz, text, sizeof text);
                want +=
                    testsupport::capture_line_strips([&] { draw_string(0.0f, 0.0f, 0.0f, text, kLabelSize); }).size();
            }
            // The strokes of the labels' row, under the ticks.
            size_t drawn = 0;
            for (const FbStrip& s : testsupport::capture_line_strips([&] { axis_draw(layout, settings()); })) {
                drawn += std::all_of(s.begin(), s.end(), [](const FbVertex& v) {
                    const double y = scene_point(v).y;
                    return y < kSpectrumBase - 0.045 && y > kSpectrumBase - 0.2;
                });
            }
            EXPECT_EQ(drawn, want);
            EXPECT_GE(ticks.size(), 3u);
        }
    }
}

// A live frame drawn with no block since the last (the stream stopped, or
// a key's redisplay between blocks) writes no layer: the waterfall does not
// scroll a spectrum already shown, and the frame is no picture change.
TEST_F(Scene, ALiveFrameWithoutANewBlockHoldsThePicture) {
    std::vector<double> tone(g_bufferSize);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5 * std::sin(0.3 * static_cast<double>(i));
    feed(*session_, tone);
    compute_frame(*session_);
    EXPECT_FALSE(display().held);
    EXPECT_EQ(display().buffwptr, 1);
    for (int again = 0; again < 3; ++again) {
        compute_frame(*session_);
        EXPECT_TRUE(display().held);
        EXPECT_EQ(display().buffwptr, 1);
        EXPECT_EQ(display().shown_layer(false), 0) << "the frame shows the layer last written";
    }
    feed(*session_, tone);
    compute_frame(*session_);
    EXPECT_FALSE(display().held);
    EXPECT_EQ(display().buffwptr, 2);
}

TEST_F(Scene, DisplayFrameDrawsWaterfallThenOverlayAndRestoresTheMatrixStack) {
    camera_apply(settings(), kWidth, kHeight);

    GLint depthBefore = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthBefore);
    GLfloat before[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, before);

    feed(*session_, std::vector<double>(g_bufferSize, 0.0));  // a block: the frame writes a layer
    session_->shared.ready = true;
    const std::vector<FbStrip> strips = testsupport::capture_line_strips([this] { session_frame(*session_); });
    EXPECT_FALSE(session_->shared.ready.load());
    EXPECT_EQ(display().buffwptr, 1);

    GLint depthAfter = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthAfter);
    GLfloat after[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, after);
    EXPECT_EQ(depthAfter, depthBefore);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(after[i], before[i]) << i;

    ASSERT_GT(strips.size(), 48u);
    for (size_t s = 0; s < 48; ++s) EXPECT_EQ(strips[s].size(), 512u) << s;
    // Overlay and status text follow; the time trace is not drawn.
    for (size_t s = 48; s < strips.size(); ++s) EXPECT_NE(strips[s].size(), 2048u) << s;
}

// Steady tones through the whole live path (audio callback, frame, model):
// on every view the spectrum's peak stands at the tone's frequency, x0 + 3 f /
// BW on the linear axis and at log10 of its bin on the log axis, wherever f is
// inside the labelled range BW = settings.view.bandWidth * rate / 2; the last point drawn
// lies just under BW; and the overlay's peak is the model band of the tone;
// at 44 100 Hz and at rates above, below and far below it.
// (The waterfall used to draw half the range it was labelled with, the
// single spectrum a flat line above 11 kHz and the overlay's point 31 for
// 4 kHz.)
class ToneMapping : public testsupport::GlTest {
protected:
    void SetUp() override { linear_view(); }
    void TearDown() override { session_.reset(); }
    // A fresh session at `rate`.
    void start_at(int rate) {
        session_.reset();
        session_ = testsupport::make_session(rate);
    }
    static constexpr int kRates[] = {44100, 48000, 96000, 22050, 8000};

    void play(double hz, int blocks) {
        std::vector<double> in(g_bufferSize);
        for (int b = 0; b < blocks; ++b) {
            for (int64_t i = 0; i < g_bufferSize; ++i)
                in[i] =
                    0.5 * std::sin(2.0 * M_PI * hz * static_cast<double>(b * g_bufferSize + i) / settings().sampleRate);
            feed(*session_, in);
            compute_frame(*session_);
        }
        // Drawing as in the frame that follows the last one written.
        display().buffwptr = static_cast<int32_t>(ring_index(display().buffwptr, 1));
    }

    double bin_hz() const { return display_bin_hz(session_->settings.sampleRate); }

    // Frequency of a drawn point from its scene x; `bin` of a waterfall
    // point is twice its vertex's place, the first of its pair.
    double hz_at(const FrameLayout& layout, double sceneX) const {
        const double local = sceneX / 1.5;
        const double bin = session_->settings.logAxis ? std::pow(10.0, (local - layout.x0) / layout.logScale) - 1.0
                                                      : (local - layout.x0) / layout.binStep;
        return bin * bin_hz();
    }

    std::vector<FbStrip> draw() const { return draw_scene(*session_); }
    ViewSettings& settings() { return session_->settings; }
    const ViewSettings& settings() const { return session_->settings; }
    DisplayData& display() { return session_->display; }

    std::unique_ptr<Session> session_;
};

TEST_F(ToneMapping, TonesLandAtTheirFrequencyOverTheLabelledRange) {
    struct View {
        bool waterfall;
        bool logAxis;
        float bandWidth;
    };
    const View views[] = {{true, false, 0.5f},  {true, false, 1.0f},  {true, true, 0.5f},  {true, true, 1.0f},
                          {false, false, 0.5f}, {false, false, 1.0f}, {false, true, 0.5f}, {false, true, 1.0f}};
    for (int rate : kRates) {
        start_at(rate);
        settings().psycho = false;
        // At 44 100 Hz 4 and 15 kHz; elsewhere at the same fractions of the range.
        const double nyquist = settings().nyquist_hz();
        for (double hz : {4000.0 / 22050.0 * nyquist, 15000.0 / 22050.0 * nyquist}) {
            play(hz, 4);
            for (const View& v : views) {
                settings().waterfall = v.waterfall;
                settings().logAxis = v.logAxis;
                settings().view.bandWidth = v.bandWidth;
                const double range = static_cast<double>(v.bandWidth) * nyquist;
                SCOPED_TRACE(std::to_string(rate) + " Hz rate, " + std::to_string(hz) + " Hz, waterfall " +
                             std::to_string(v.waterfall) + ", log " + std::to_string(v.logAxis) + ", BW " +
                             std::to_string(range));
                const FrameLayout layout = frame_layout(settings());
                const std::vector<FbStrip> strips = draw();
                const FbStrip& strip = v.waterfall ? strips[47] : strips[0];  // the front row
                const double step = v.waterfall ? 2.0 * bin_hz() : bin_hz();
                size_t peak = 0;
                for (size_t i = 0; i < strip.size(); ++i)
                    if (strip[i].y > strip[peak].y) peak = i;
                // The last point is the last bin (pair) below the range.
                const double last = hz_at(layout, scene_point(strip.back()).x);
                EXPECT_LT(last, range);
                EXPECT_GE(last, range - 1.01 * step);
                if (hz < range) {
                    EXPECT_NEAR(hz_at(layout, scene_point(strip[peak]).x), hz, step) << "peak at point " << peak;
                    EXPECT_GT(scene_point(strip[peak]).y, spectrum_y(12.0));  // 20 log10(1 + 50 / 8) at the peak
                } else {
                    EXPECT_LT(scene_point(strip[peak]).y, spectrum_y(1.0)) << "a tone past the range shows";
                }
            }
        }
    }
}

TEST_F(ToneMapping, OverlayPeakIsTheModelBandOfTheTone) {
    struct Case {
        int rate;
        double hz;
        int band;
    };
    // The band of each tone read off the AAC band tables (44.1 and 48 kHz
    // share one table of lines, so the same tone falls lower at 48 kHz).
    for (const Case& c : {Case{44100, 4000.0, 23}, Case{44100, 15000.0, 40}, Case{48000, 4000.0, 22},
                          Case{48000, 15000.0, 39}, Case{22050, 4000.0, 34}, Case{8000, 1500.0, 25}}) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz rate, " + std::to_string(c.hz) + " Hz");
        start_at(c.rate);
        const std::vector<BandEdges>& bands = session_->live.bands();
        const BandEdges& e = bands[static_cast<size_t>(c.band)];
        ASSERT_LE(e.lowHz, c.hz);
        ASSERT_GT(e.highHz, c.hz);
        play(c.hz, 12);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-kHalf, kHalf, -kHalf, kHalf, -kHalf, kHalf);
        glMatrixMode(GL_MODELVIEW);
        const std::vector<FbStrip> strips = testsupport::capture_line_strips(
            [this] { overlay_draw(frame_layout(settings()), settings(), session_->display, session_->live); });
        const auto white = std::find_if(strips.begin(), strips.end(), [&](const FbStrip& s) {
            return s.size() == bands.size() && s[0].r > 0.999f && s[0].g > 0.999f && s[0].b > 0.999f;
        });
        ASSERT_NE(white, strips.end()) << "no energy curve";
        const FbStrip& energy = *white;
        size_t peak = 0;
        for (size_t b = 0; b < energy.size(); ++b)
            if (energy[b].y > energy[peak].y) peak = b;
        EXPECT_EQ(peak, static_cast<size_t>(c.band));
        const std::vector<float>& en = display().energyDb;
        EXPECT_EQ(std::max_element(en.begin(), en.end()) - en.begin(), c.band);
    }
}

}  // namespace
