// Guards what the overlay and the status text put on a real GL context: the
// short-block trace (48 points, waterfall mode only, marking the layers whose
// own frame the model judged short, a single click's frame alone), the
// threshold and energy curves (one point per band, 49), the entropy bar 20 pixels wide, the line width
// and matrix stack left as found, and a whole display frame drawing the
// overlay only while it is switched on. Projection: a fixed orthographic box
// large enough that nothing is clipped, so every strip comes back whole.
#include <GL/freeglut.h>
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/live_analysis.h"
#include "analysis/signal_framer.h"
#include "app/session.h"
#include "engine/audio.h"
#include "tests/support/gl_context.h"
#include "tests/support/gl_feedback.h"
#include "tests/support/session.h"
#include "view/layout.h"
#include "view/overlay.h"
#include "view/status.h"

namespace {

using testsupport::FbStrip;
using testsupport::FbVertex;

constexpr int kWidth = 800;
constexpr int kHeight = 600;
// Orthographic box in scene units.
constexpr double kLeft = -3.0, kRight = 3.0, kBottom = -3.0, kTop = 3.0;

double window_x(double x) { return (x - kLeft) / (kRight - kLeft) * kWidth; }
double window_y(double y) { return (y - kBottom) / (kTop - kBottom) * kHeight; }

void load_box(double top) {
    glViewport(0, 0, kWidth, kHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(kLeft, kRight, kBottom, top, -100.0, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void expect_colour(const FbVertex& v, float r, float g, float b) {
    EXPECT_NEAR(v.r, r, 2e-3);
    EXPECT_NEAR(v.g, g, 2e-3);
    EXPECT_NEAR(v.b, b, 2e-3);
}

constexpr int kBands = 49;  // long bands at 44 100 Hz

// Blocks of quiet noise with a click in the middle of each block listed.
std::vector<std::vector<float>> blocks_with_clicks(int count, const std::vector<int>& clicks) {
    std::vector<std::vector<float>> b(count, std::vector<float>(g_bufferSize));
    uint32_t s = 5;
    for (auto& block : b)
        for (float& x : block) {
            s = s * 1664525u + 1013904223u;
            x = 0.001f * (static_cast<float>(s >> 8) / 8388608.0f - 1.0f);
        }
    for (int k : clicks) b[k][1000] = 0.9f;
    return b;
}

// The live model over the blocks as the display takes them, one history per
// block, block n's history written to layer n mod 48.
void run_live(LiveAnalysis& live, const std::vector<std::vector<float>>& blocks) {
    std::vector<float> history(2 * g_bufferSize, 0.0f);
    const float* const channels[1] = {history.data()};
    for (size_t n = 0; n < blocks.size(); ++n) {
        std::copy(history.begin() + g_bufferSize, history.end(), history.begin());
        std::copy(blocks[n].begin(), blocks[n].end(), history.begin() + g_bufferSize);
        live.step(channels, n + 1, static_cast<int32_t>(n % g_layerDepth));
    }
}

class OverlayGlTest : public testsupport::GlTest {
protected:
    void SetUp() override {
        session_ = testsupport::make_session();
        ASSERT_EQ(display().en.size(), static_cast<size_t>(kBands));
        for (int b = 0; b < kBands; ++b) {
            display().thr[b] = 0.01f * static_cast<float>(b);
            display().en[b] = 0.02f * static_cast<float>(b);
        }
        run_live(session_->live, blocks_with_clicks(53, {10, 22, 23, 40, 47}));
        display().buffwptr = 5;
        settings().waterfall = true;
        settings().psycho = true;
        settings().freeze = false;
        settings().view.bandWidth = 0.5f;
        load_box(kTop);
    }
    void TearDown() override { session_.reset(); }

    DisplayData& display() { return session_->display; }
    ViewSettings& settings() { return session_->settings; }
    const FrameResult* layer_frame(int64_t layer) const {
        return session_->live.layer_frame(layer, session_->settings.channelShown);
    }
    bool layer_is_short(int64_t layer) const {
        const FrameResult* f = layer_frame(layer);
        return f != nullptr && f->blockType[0] == 2;
    }

    // The overlay of the session's display data as a frame draws it.
    void draw_overlay() { overlay_draw(layout_, session_->settings, session_->display, session_->live); }

    std::unique_ptr<Session> session_;
    const FrameLayout layout_{-1.5f, 3.0f / 1024.0f, 0.0f, display_bin_hz(44100)};
};

TEST_F(OverlayGlTest, WaterfallModeDrawsTraceCurvesAndBar) {
    display().pe = 1500.0f;
    const std::vector<FbStrip> strips = testsupport::capture_line_strips([&] { draw_overlay(); });
    ASSERT_EQ(strips.size(), 4u);
    ASSERT_EQ(strips[0].size(), 48u);
    ASSERT_EQ(strips[1].size(), static_cast<size_t>(kBands));
    ASSERT_EQ(strips[2].size(), static_cast<size_t>(kBands));
    ASSERT_EQ(strips[3].size(), 2u);

    // Trace: k = 48 .. 1 at the left edge of the spectrum transform, height
    // 0.5 where the frame of layer (5 - k) mod 48 is short, at the depth of
    // its waterfall layer, fading from black.
    int shortLayers = 0;
    for (int n = 0; n < 48; ++n) {
        const int k = 48 - n;
        const int64_t layer = ((5 - k) % 48 + 48) % 48;
        const double a = (48.0 - k) / 48.0;
        const FbVertex& v = strips[0][n];
        SCOPED_TRACE("trace point " + std::to_string(n));
        EXPECT_NEAR(v.x, window_x(1.5 * -1.5), 1e-2);
        shortLayers += layer_is_short(layer);
        EXPECT_NEAR(v.y, window_y(-1.5 + (layer_is_short(layer) ? 0.5 : 0.0)), 1e-2);
        EXPECT_NEAR(v.z, 0.5 - 0.2 * (1 - k) / 200.0, 1e-6);  // depth of z = 0.2 (1 - k)
        expect_colour(v, static_cast<float>(0.5 * a), static_cast<float>(0.5 * a), static_cast<float>(a));
    }
    EXPECT_GT(shortLayers, 0);

    // Curves: band b at 0.5 + 1.3 (x0 + b dx), dx = 1.8 / 49, lifted by 0.2.
    const double dx = 1.8 / kBands;
    for (int b = 0; b < kBands; ++b) {
        SCOPED_TRACE("band " + std::to_string(b));
        const double x = window_x(0.5 + 1.3 * (-1.5 + b * dx));
        EXPECT_NEAR(strips[1][b].x, x, 1e-2);
        EXPECT_NEAR(strips[2][b].x, x, 1e-2);
        EXPECT_NEAR(strips[1][b].y, window_y(0.2 + display().thr[b]), 1e-2);
        EXPECT_NEAR(strips[2][b].y, window_y(0.2 + display().en[b]), 1e-2);
        expect_colour(strips[1][b], 1.0f, 0.5f, 0.5f);
        expect_colour(strips[2][b], 1.0f, 1.0f, 1.0f);
    }

    // Bar: from the curves' baseline up by pe / 1000.
    for (const FbVertex& v : strips[3]) {
        EXPECT_NEAR(v.x, window_x(0.5 + 1.3 * 0.4), 1e-2);
        expect_colour(v, 1.0f, 1.0f, 0.5f);
    }
    EXPECT_NEAR(strips[3][0].y, window_y(0.2), 1e-2);
    EXPECT_NEAR(strips[3][1].y, window_y(0.2 + 1.5), 1e-2);
}

TEST_F(OverlayGlTest, SingleSpectrumModeHasNoTrace) {
    settings().waterfall = false;
    display().pe = 300.0f;
    const std::vector<FbStrip> strips = testsupport::capture_line_strips([&] { draw_overlay(); });
    ASSERT_EQ(strips.size(), 3u);
    EXPECT_EQ(strips[0].size(), static_cast<size_t>(kBands));
    EXPECT_EQ(strips[1].size(), static_cast<size_t>(kBands));
    EXPECT_EQ(strips[2].size(), 2u);
}

// One click in block 20 of quiet noise: the trace stands up exactly at the
// layers whose frame holds the click (the layer of the history whose older
// block is block 20), and the analysis core over the same blocks judges that
// frame, and only it, short.
TEST_F(OverlayGlTest, SingleClickMarksTheLayerOfItsFrame) {
    constexpr int kClick = 20;
    const auto blocks = blocks_with_clicks(30, {kClick});
    session_->live.start(settings().sampleRate, settings().windowType, g_layerDepth);  // afresh
    run_live(session_->live, blocks);

    SignalFramer framer({44100, 1, 2048, 0});
    std::vector<long> coreType;
    for (const auto& b : blocks) {
        const float* p = b.data();
        framer.push(&p, b.size(), [&](const FrameResult& r) { coreType.push_back(r.blockType[0]); });
    }
    ASSERT_GT(coreType.size(), static_cast<size_t>(kClick));
    for (size_t k = 0; k < coreType.size(); ++k) EXPECT_EQ(coreType[k] == 2, k == kClick) << "frame " << k;

    display().buffwptr = static_cast<int32_t>(blocks.size() % g_layerDepth);  // the next layer to write
    display().pe = 0.0f;
    const std::vector<FbStrip> strips = testsupport::capture_line_strips([&] { draw_overlay(); });
    ASSERT_EQ(strips[0].size(), 48u);
    int marked = 0;
    for (int n = 0; n < 48; ++n) {
        const int64_t layer = ring_index(display().buffwptr, 48 - n);
        const FrameResult* f = layer_frame(layer);
        const bool holdsClick = f != nullptr && f->index == kClick;
        marked += strips[0][n].y > window_y(-1.25);
        EXPECT_NEAR(strips[0][n].y, window_y(-1.5 + (holdsClick ? 0.5 : 0.0)), 1e-2) << "layer " << layer;
    }
    EXPECT_EQ(marked, 1);
}

// Rendered for real: the bar covers 20 pixel columns, the line width is 1
// again afterwards and the matrix stack is as before.
TEST_F(OverlayGlTest, BarIsTwentyPixelsWideAndStateIsRestored) {
    GLint depthBefore = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthBefore);
    glDrawBuffer(GL_BACK);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    display().pe = 1500.0f;
    draw_overlay();
    glFinish();

    GLfloat width = 0.0f;
    glGetFloatv(GL_LINE_WIDTH, &width);
    EXPECT_EQ(width, 1.0f);
    GLint depthAfter = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthAfter);
    EXPECT_EQ(depthAfter, depthBefore);

    const int row = static_cast<int>(window_y(0.2 + 0.75));
    std::vector<unsigned char> pixels(3 * kWidth);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, row, kWidth, 1, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    int barColumns = 0, first = -1;
    for (int x = 0; x < kWidth; ++x) {
        const unsigned char* p = &pixels[3 * x];
        if (p[0] == 255 && p[1] == 255 && p[2] >= 126 && p[2] <= 129) {
            if (first < 0) first = x;
            ++barColumns;
        }
    }
    EXPECT_EQ(barColumns, 20);
    EXPECT_NEAR(first + 10, window_x(0.5 + 1.3 * 0.4), 1.5);
}

// A label's strokes start at its position and scale with 0.001 * size; the
// overlay's two labels disappear from the status row with the overlay off.
TEST_F(OverlayGlTest, StatusLabelsFollowTheOverlaySwitch) {
    const float size = 0.5f;
    const std::vector<FbStrip> label =
        testsupport::capture_line_strips([&] { draw_string(0.45f, 0.1f, 0.0f, "critical band", size); });
    ASSERT_FALSE(label.empty());
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (const FbStrip& s : label) {
        for (const FbVertex& v : s) {
            minX = std::min(minX, v.x);
            maxX = std::max(maxX, v.x);
            minY = std::min(minY, v.y);
            maxY = std::max(maxY, v.y);
        }
    }
    const double advance = glutStrokeLength(GLUT_STROKE_ROMAN, reinterpret_cast<const unsigned char*>("critical band"));
    const double scale = 0.001 * size;
    EXPECT_GE(minX, window_x(0.45) - 0.5);
    EXPECT_LT(minX, window_x(0.45) + 0.1 * advance * scale / (kRight - kLeft) * kWidth);
    EXPECT_LE(maxX, window_x(0.45 + advance * scale) + 0.5);
    EXPECT_GT(maxX, window_x(0.45 + 0.8 * advance * scale));
    EXPECT_GE(minY, window_y(0.1 - 40.0 * scale));  // descenders reach below the baseline
    EXPECT_LE(maxY, window_y(0.1 + 120.0 * scale));

    char pe[kStatusTextSize];
    ASSERT_TRUE(status_label(6, StatusState{0.5f, 50.0f, false, kWindowHann, false, true, 0, 0.0f}, pe));
    const size_t overlayStrokes =
        testsupport::capture_line_strips([&] { draw_string(1.1f, 0.2f, 0.0f, pe, 0.5f); }).size() + label.size();
    // Labels 6 and 7 are the only ones above the scene's y = 0; the others
    // sit at y -1.6 and -1.8, and the frame-rate text varies with the clock.
    const auto strokesAboveZero = [this] {
        const StatusState state = status_state(settings(), session_->live.channels(), nullptr, 0, 0.0f);
        size_t n = 0;
        for (const FbStrip& s : testsupport::capture_line_strips([&] { status_draw(state); })) {
            n += std::all_of(s.begin(), s.end(), [](const FbVertex& v) { return v.y > window_y(0.0); }) ? 1 : 0;
        }
        return n;
    };
    EXPECT_EQ(strokesAboveZero(), overlayStrokes);
    settings().psycho = false;
    EXPECT_EQ(strokesAboveZero(), 0u);
}

// Whole display frames on a live tone: the overlay's strips are drawn with
// the overlay on and absent with it off, while the model and the curves keep
// running in both.
class DisplayFrameGlTest : public OverlayGlTest {
protected:
    void SetUp() override {
        // A session as it starts (curves at 0, a fresh model, cleared
        // histories, Hann windows, write index 0) with the view settings of
        // OverlayGlTest.
        session_ = testsupport::make_session();
        settings().waterfall = true;
        settings().psycho = true;
        settings().freeze = false;
        settings().view.bandWidth = 0.5f;
        load_box(5000.0);  // band sums of a loud tone reach thousands
    }

    // One block of a 1 kHz tone through the real audio callback, then one
    // whole display frame, captured.
    std::vector<FbStrip> frame_with_tone(int index) {
        std::vector<double> in(g_bufferSize), out(g_bufferSize);
        for (int64_t i = 0; i < g_bufferSize; ++i) {
            const double t = static_cast<double>(index * g_bufferSize + i) / 44100.0;
            in[i] = 0.3 * std::sin(6.283185307179586 * 1000.0 * t);
        }
        callme(out.data(), in.data(), static_cast<unsigned int>(g_bufferSize), 0.0, 0, &session_->shared);
        session_->shared.ready.store(true);
        return testsupport::capture_line_strips([this] { session_frame(*session_); });
    }

    // Two-point strips in the bar's colour at the bar's x (the yellow status
    // labels are strokes of two points too, but elsewhere).
    static int count_bars(const std::vector<FbStrip>& strips) {
        int n = 0;
        const double x = window_x(0.5 + 1.3 * 0.4);
        for (const FbStrip& s : strips) {
            if (s.size() == 2 && std::fabs(s[0].x - x) < 1e-2 && std::fabs(s[1].x - x) < 1e-2 &&
                std::fabs(s[0].b - 0.5f) < 2e-3f && s[0].r > 0.999f && s[0].g > 0.999f) {
                ++n;
            }
        }
        return n;
    }

    static int count(const std::vector<FbStrip>& strips, size_t points, float r, float g, float b) {
        int n = 0;
        for (const FbStrip& s : strips) {
            if (s.size() == points && std::fabs(s.back().r - r) < 2e-3f && std::fabs(s.back().g - g) < 2e-3f &&
                std::fabs(s.back().b - b) < 2e-3f) {
                ++n;
            }
        }
        return n;
    }
};

TEST_F(DisplayFrameGlTest, OverlayDrawnOnlyWhileOnAndUpdatedEitherWay) {
    const float front = 47.0f / 48.0f;
    for (int f = 0; f < 6; ++f) {
        settings().psycho = (f % 2 == 0);
        SCOPED_TRACE(settings().psycho ? "overlay on" : "overlay off");
        const std::vector<float> en = display().en;
        const int32_t written = display().buffwptr;
        const std::vector<FbStrip> strips = frame_with_tone(f);
        // The first history holds no whole frame; from the second on each
        // layer has its frame and the curves move.
        if (f > 0) {
            ASSERT_NE(layer_frame(written), nullptr);
            EXPECT_EQ(layer_frame(written)->index, f - 1);
            EXPECT_NE(display().en, en);
        }
        const int expected = settings().psycho ? 1 : 0;
        EXPECT_EQ(count(strips, 48, 0.5f * front, 0.5f * front, front), expected);
        EXPECT_EQ(count(strips, kBands, 1.0f, 0.5f, 0.5f), expected);
        EXPECT_EQ(count(strips, kBands, 1.0f, 1.0f, 1.0f), expected);
        EXPECT_EQ(count_bars(strips), expected);
        EXPECT_EQ(count(strips, static_cast<size_t>(g_bufferSize), 1.0f, 0.5f, 0.5f), 1 - expected);
    }
}

}  // namespace
