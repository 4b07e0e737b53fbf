// Guards what the overlay and the status text put on a real GL context: the
// short-block trace (48 points, waterfall mode only, marking the layers whose
// own frame the model judged short, a single click's frame alone); the
// threshold and energy curves, one point per band (49) at the model's dB of
// the frame shown on the -20 .. 80 dB axis, a marker at every clipped point,
// an SMR stroke at every band whose energy exceeds its threshold; the
// entropy bar 20 pixels wide on its 0 .. 2500 axis; the axes' labels at their
// ticks; a legend swatch for every colour drawn; a reference pair's noise
// curve with a stroke at every band whose NMR exceeds 0 dB; the line width and matrix
// stack left as found; and a whole display frame drawing the overlay only
// while it is switched on, its bar and status label the readout frame's
// entropy. Projection: a fixed orthographic box large enough that nothing is
// clipped, so every strip comes back whole.
#include <GL/freeglut.h>
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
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
#include "view/palette.h"
#include "view/readout.h"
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
        ASSERT_EQ(display().energyDb.size(), static_cast<size_t>(kBands));
        // Threshold rising from under the axis to over it, energy falling
        // from over it to silence: both clip at both edges and cross once.
        for (int b = 0; b < kBands; ++b) {
            display().thresholdDb[b] = -30.0f + 2.5f * static_cast<float>(b);
            display().energyDb[b] = b == kBands - 1 ? -200.0f : 100.0f - 4.0f * static_cast<float>(b);
        }
        display().shownFrame = true;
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

// Scene y of a value on an overlay axis spanning low .. high, held at its
// edges: the oracle of the overlay's vertical scale.
double axis_y(double v, double low, double high) {
    const double t = std::clamp((v - low) / (high - low), 0.0, 1.0);
    return kOverlayBottom + t * (kOverlayTop - kOverlayBottom);
}
double db_y(double db) { return axis_y(db, -20.0, 80.0); }

bool has_colour(const FbVertex& v, const Colour& c) {
    return std::fabs(v.r - c.r) < 2e-3f && std::fabs(v.g - c.g) < 2e-3f && std::fabs(v.b - c.b) < 2e-3f;
}
// The strips of `points` points in colour c, in drawing order.
std::vector<FbStrip> strips_of(const std::vector<FbStrip>& strips, size_t points, const Colour& c) {
    std::vector<FbStrip> out;
    for (const FbStrip& s : strips)
        if (s.size() == points && has_colour(s.back(), c)) out.push_back(s);
    return out;
}

TEST_F(OverlayGlTest, WaterfallModeDrawsTraceCurvesMarksAndBar) {
    display().pe = 1500.0f;
    const std::vector<FbStrip> strips = testsupport::capture_line_strips([&] { draw_overlay(); });
    ASSERT_EQ(strips[0].size(), 48u);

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
        EXPECT_NEAR(v.y, window_y(kSpectrumBase + (layer_is_short(layer) ? 0.5 : 0.0)), 1e-2);
        EXPECT_NEAR(v.z, 0.5 - 0.2 * (1 - k) / 200.0, 1e-6);  // depth of z = 0.2 (1 - k)
        expect_colour(v, static_cast<float>(0.5 * a), static_cast<float>(0.5 * a), static_cast<float>(a));
    }
    EXPECT_GT(shortLayers, 0);

    // Curves: band b at 0.5 + 1.3 (x0 + b dx), dx = 1.8 / 49, at its dB.
    const std::vector<FbStrip> thr = strips_of(strips, kBands, kThresholdColour);
    const std::vector<FbStrip> en = strips_of(strips, kBands, kEnergyColour);
    ASSERT_EQ(thr.size(), 1u);
    ASSERT_EQ(en.size(), 1u);
    const double dx = 1.8 / kBands;
    const auto band_x = [&](int b) { return window_x(0.5 + 1.3 * (-1.5 + b * dx)); };
    int exceeded = 0;
    for (int b = 0; b < kBands; ++b) {
        SCOPED_TRACE("band " + std::to_string(b));
        EXPECT_NEAR(thr[0][b].x, band_x(b), 1e-2);
        EXPECT_NEAR(en[0][b].x, band_x(b), 1e-2);
        EXPECT_NEAR(thr[0][b].y, window_y(db_y(display().thresholdDb[b])), 1e-2);
        EXPECT_NEAR(en[0][b].y, window_y(db_y(display().energyDb[b])), 1e-2);
        exceeded += display().energyDb[b] > display().thresholdDb[b];
    }
    ASSERT_GT(exceeded, 10);
    ASSERT_LT(exceeded, kBands - 10);

    // A marker at each clipped point: a chevron whose tip is the point and
    // whose arms reach into the plot, threshold's before energy's.
    struct Curve {
        const std::vector<float>& db;
        const Colour& colour;
    };
    for (const Curve& c : {Curve{display().thresholdDb, kThresholdColour}, Curve{display().energyDb, kEnergyColour}}) {
        const std::vector<FbStrip> marks = strips_of(strips, 3, c.colour);
        size_t m = 0;
        int below = 0, above = 0;
        for (int b = 0; b < kBands; ++b) {
            const float db = c.db[b];
            if (db >= -20.0f && db <= 80.0f) continue;
            SCOPED_TRACE("marker of band " + std::to_string(b));
            ASSERT_LT(m, marks.size());
            const FbStrip& mark = marks[m++];
            const double edge = window_y(db < -20.0f ? kOverlayBottom : kOverlayTop);
            const double inward = db < -20.0f ? 1.0 : -1.0;
            EXPECT_NEAR(mark[1].x, band_x(b), 1e-2);
            EXPECT_NEAR(mark[1].y, edge, 1e-2);
            for (size_t arm : {0u, 2u}) EXPECT_GT(inward * (mark[arm].y - edge), 3.0);  // pixels into the plot
            EXPECT_LT(mark[0].x, mark[1].x);
            EXPECT_GT(mark[2].x, mark[1].x);
            (db < -20.0f ? below : above) += 1;
        }
        EXPECT_EQ(m, marks.size());
        EXPECT_GT(below, 0);
        EXPECT_GT(above, 0);
    }

    // An SMR stroke from threshold up to energy at every band where energy
    // exceeds threshold, and nowhere else: its length is the band's SMR.
    std::vector<FbStrip> strokes;  // those of the plot, not of the legend's swatch and name
    for (const FbStrip& st : strips_of(strips, 2, kExceededColour))
        if (st[0].x < window_x(kPeBarX)) strokes.push_back(st);
    size_t s = 0;
    for (int b = 0; b < kBands; ++b) {
        if (!(display().energyDb[b] > display().thresholdDb[b])) continue;
        ASSERT_LT(s, strokes.size());
        const FbStrip& stroke = strokes[s++];
        EXPECT_NEAR(stroke[0].x, band_x(b), 1e-2) << "band " << b;
        EXPECT_NEAR(stroke[1].x, band_x(b), 1e-2) << "band " << b;
        EXPECT_NEAR(stroke[0].y, thr[0][b].y, 1e-2) << "band " << b;
        EXPECT_NEAR(stroke[1].y, en[0][b].y, 1e-2) << "band " << b;
    }
    EXPECT_EQ(s, strokes.size());

    // Bar: from the plot's bottom up to pe on the 0 .. 2500 axis, unmarked.
    const std::vector<FbStrip> bars = strips_of(strips, 2, kPeColour);
    ASSERT_GE(bars.size(), 1u);
    const FbStrip& bar = bars[0];
    for (const FbVertex& v : bar) EXPECT_NEAR(v.x, window_x(kPeBarX), 1e-2);
    EXPECT_NEAR(bar[0].y, window_y(kOverlayBottom), 1e-2);
    EXPECT_NEAR(bar[1].y, window_y(axis_y(1500.0, 0.0, 2500.0)), 1e-2);
    EXPECT_TRUE(strips_of(strips, 3, kPeColour).empty());
}

// The entropy past the top of its axis: the bar stops at the top and a
// chevron above it, pointing up, says so; a bar of 0 lies on the bottom.
TEST_F(OverlayGlTest, EntropyBarClipsAtTheTopWithAMarker) {
    struct Case {
        float pe;
        double top;
        bool marked;
    };
    for (const Case& c :
         {Case{4000.0f, kOverlayTop, true}, Case{2500.0f, kOverlayTop, false}, Case{0.0f, kOverlayBottom, false}}) {
        SCOPED_TRACE("pe " + std::to_string(c.pe));
        display().pe = c.pe;
        const std::vector<FbStrip> strips = testsupport::capture_line_strips([&] { draw_overlay(); });
        const std::vector<FbStrip> bars = strips_of(strips, 2, kPeColour);
        ASSERT_GE(bars.size(), 1u);
        EXPECT_NEAR(bars[0][1].y, window_y(c.top), 1e-2);
        const std::vector<FbStrip> marks = strips_of(strips, 3, kPeColour);
        ASSERT_EQ(marks.size(), c.marked ? 1u : 0u);
        if (c.marked) {
            EXPECT_NEAR(marks[0][1].x, window_x(kPeBarX), 1e-2);
            EXPECT_GT(marks[0][0].y, window_y(kOverlayTop) - 0.5);  // above the bar
            EXPECT_GT(marks[0][1].y, marks[0][0].y + 4.0);          // pointing up
        }
    }
}

// No frame shown yet (the first history): neither curves nor markers nor
// bar, only the axes and the legend.
TEST_F(OverlayGlTest, NothingOfTheModelWithoutAFrame) {
    display().shownFrame = false;
    display().pe = 800.0f;
    const std::vector<FbStrip> strips = testsupport::capture_line_strips([&] { draw_overlay(); });
    EXPECT_TRUE(strips_of(strips, kBands, kEnergyColour).empty());
    EXPECT_TRUE(strips_of(strips, kBands, kThresholdColour).empty());
    EXPECT_TRUE(strips_of(strips, 3, kEnergyColour).empty());
    for (const FbStrip& s : strips_of(strips, 2, kPeColour)) EXPECT_GT(s[0].x, window_x(1.5)) << "a bar drawn";
}

// The axes' ticks: every 10 dB from -20 to 80, labelled every 20 dB, the top
// one with its unit, and the entropy's every 500 from 0 to 2500; each label's
// text stands beside its tick (left of the dB axis, right of the entropy's),
// centred on it.
TEST_F(OverlayGlTest, AxisLabelsStandAtTheirTicks) {
    const std::vector<OverlayTick> db = overlay_db_ticks();
    std::vector<std::string> labels;
    for (const OverlayTick& t : db) labels.push_back(t.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"-20", "", "0", "", "20", "", "40", "", "60", "", "80 dB"}));
    for (const OverlayTick& t : db) EXPECT_NEAR(t.y, db_y(t.value), 1e-5) << t.value;
    const std::vector<OverlayTick> pe = overlay_pe_ticks();
    ASSERT_EQ(pe.size(), 6u);
    for (size_t i = 0; i < pe.size(); ++i) {
        EXPECT_EQ(pe[i].value, 500.0f * i);
        EXPECT_EQ(pe[i].label, std::to_string(500 * i));
        EXPECT_NEAR(pe[i].y, axis_y(500.0 * i, 0.0, 2500.0), 1e-5);
    }

    const std::vector<FbStrip> strips = testsupport::capture_line_strips([&] { draw_overlay(); });
    struct Axis {
        const std::vector<OverlayTick>& ticks;
        float x;
        int side;
    };
    for (const Axis& a : {Axis{db, kOverlayDbAxisX, -1}, Axis{pe, kPeAxisX, 1}}) {
        for (const OverlayTick& t : a.ticks) {
            if (t.label.empty()) continue;
            SCOPED_TRACE("label " + t.label);
            const size_t strokes = testsupport::capture_line_strips([&] {
                                       draw_string(0.0f, 0.0f, 0.0f, t.label.c_str(), kLabelSize);
                                   }).size();
            // Grey strokes wholly within reach of the tick on its side.
            const double x0 = window_x(a.x + (a.side < 0 ? -0.6 : 0.0)), x1 = window_x(a.x + (a.side < 0 ? 0.0 : 0.6));
            const double y0 = window_y(t.y - 0.07), y1 = window_y(t.y + 0.07);
            size_t found = 0;
            double low = 1e9, high = -1e9;
            for (const FbStrip& s : strips) {
                if (!has_colour(s[0], kAxisColour) || s.size() < 2) continue;
                const bool inside = std::all_of(s.begin(), s.end(), [&](const FbVertex& v) {
                    return v.x > x0 && v.x < x1 && v.y > y0 && v.y < y1 && std::fabs(v.x - window_x(a.x)) > 3.0;
                });
                if (!inside) continue;
                ++found;
                for (const FbVertex& v : s) {
                    low = std::min(low, static_cast<double>(v.y));
                    high = std::max(high, static_cast<double>(v.y));
                }
            }
            EXPECT_EQ(found, strokes);
            EXPECT_NEAR(0.5 * (low + high), window_y(t.y), 3.0);
        }
    }
}

// Every colour the overlay draws in has its swatch in the legend: a short
// level line right of the entropy axis, above the plot's middle.
TEST_F(OverlayGlTest, LegendHasASwatchForEveryColourDrawn) {
    display().pe = 1500.0f;
    const std::vector<FbStrip> strips = testsupport::capture_line_strips([&] { draw_overlay(); });
    const Colour front{0.5f * 47.0f / 48.0f, 0.5f * 47.0f / 48.0f, 47.0f / 48.0f};  // the trace's newest point
    ASSERT_TRUE(has_colour(strips[0].back(), front));
    for (const Colour& c : {kEnergyColour, kThresholdColour, kExceededColour, kPeColour, kTraceColour}) {
        SCOPED_TRACE(std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b));
        int swatches = 0;
        for (const FbStrip& s : strips_of(strips, 2, c)) {
            swatches += s[0].x > window_x(kPeAxisX + 0.3) && std::fabs(s[0].y - s[1].y) < 0.5 &&
                        s[1].x - s[0].x > 10.0 && s[0].y > window_y(0.5 * (kOverlayBottom + kOverlayTop));
        }
        EXPECT_EQ(swatches, 1);
    }
    // The noise curve's colour is kept for it: without a pair's noise nothing is drawn in it.
    for (const FbStrip& s : strips) EXPECT_FALSE(has_colour(s[0], kNoiseColour));
}

// A reference pair's noise: one curve of 49 points in kNoiseColour at the
// noise's dB, a stroke from the threshold up to the noise at every band
// whose NMR exceeds 0 dB and nowhere else, and the legend's noise swatch.
TEST_F(OverlayGlTest, APairsNoiseCurveStrokesTheBandsAboveTheThresholdAndHasItsSwatch) {
    display().shownNoise = true;
    int over = 0;
    for (int b = 0; b < kBands; ++b) {
        display().noiseDb[b] = b % 3 == 0 ? display().thresholdDb[b] + 5.0f : display().thresholdDb[b] - 5.0f;
        display().nmrDb[b] = display().noiseDb[b] - display().thresholdDb[b];
        over += display().nmrDb[b] > 0.0f;
    }
    const std::vector<FbStrip> strips = testsupport::capture_line_strips([&] { draw_overlay(); });
    const std::vector<FbStrip> curves = strips_of(strips, kBands, kNoiseColour);
    ASSERT_EQ(curves.size(), 1u);
    const double dx = 1.8 / kBands;
    const auto band_x = [&](int b) { return window_x(0.5 + 1.3 * (-1.5 + b * dx)); };
    for (int b = 0; b < kBands; ++b) {
        SCOPED_TRACE("band " + std::to_string(b));
        EXPECT_NEAR(curves[0][b].x, band_x(b), 1e-2);
        EXPECT_NEAR(curves[0][b].y, window_y(db_y(display().noiseDb[b])), 1e-2);
    }
    std::vector<FbStrip> strokes;
    int swatches = 0;  // as the legend's test counts them; the name's strokes are short
    for (const FbStrip& st : strips_of(strips, 2, kNoiseColour)) {
        if (st[0].x < window_x(kPeBarX)) strokes.push_back(st);
        swatches += st[0].x > window_x(kPeAxisX + 0.3) && std::fabs(st[0].y - st[1].y) < 0.5 &&
                    st[1].x - st[0].x > 10.0 && st[0].y > window_y(0.5 * (kOverlayBottom + kOverlayTop));
    }
    ASSERT_EQ(strokes.size(), static_cast<size_t>(over));
    size_t k = 0;
    for (int b = 0; b < kBands; ++b) {
        if (!(display().nmrDb[b] > 0.0f)) continue;
        SCOPED_TRACE("stroke of band " + std::to_string(b));
        EXPECT_NEAR(strokes[k][0].x, band_x(b), 1e-2);
        EXPECT_NEAR(strokes[k][0].y, window_y(db_y(display().thresholdDb[b])), 1e-2);
        EXPECT_NEAR(strokes[k][1].y, window_y(db_y(display().noiseDb[b])), 1e-2);
        ++k;
    }
    EXPECT_EQ(swatches, 1);
}

TEST_F(OverlayGlTest, SingleSpectrumModeHasNoTrace) {
    settings().waterfall = false;
    display().pe = 300.0f;
    const std::vector<FbStrip> strips = testsupport::capture_line_strips([&] { draw_overlay(); });
    for (const FbStrip& s : strips) EXPECT_NE(s.size(), 48u);
    EXPECT_EQ(strips_of(strips, kBands, kThresholdColour).size(), 1u);
    EXPECT_EQ(strips_of(strips, kBands, kEnergyColour).size(), 1u);
    EXPECT_EQ(strips[0].size(), 2u);  // the first SMR stroke comes first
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
        marked += strips[0][n].y > window_y(kSpectrumBase + 0.25);
        EXPECT_NEAR(strips[0][n].y, window_y(kSpectrumBase + (holdsClick ? 0.5 : 0.0)), 1e-2) << "layer " << layer;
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

    const int row = static_cast<int>(window_y(0.5 * (kOverlayBottom + axis_y(1500.0, 0.0, 2500.0))));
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
    EXPECT_NEAR(first + 10, window_x(kPeBarX), 1.5);
}

// A label's strokes start at its position and scale with 0.001 * size; the
// overlay's two labels disappear from the status row with the overlay off.
TEST_F(OverlayGlTest, StatusLabelsFollowTheOverlaySwitch) {
    const float size = 0.5f;
    char caption[kStatusTextSize];
    ASSERT_TRUE(status_label(7, StatusState{0.5f, 50.0f, false, kWindowHann, false, true, 0, 0.0f}, caption));
    EXPECT_STREQ(caption, "scalefactor band");
    const std::vector<FbStrip> label =
        testsupport::capture_line_strips([&] { draw_string(0.45f, 0.1f, 0.0f, caption, size); });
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
    const double advance = glutStrokeLength(GLUT_STROKE_ROMAN, reinterpret_cast<const unsigned char*>(caption));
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
        // A session as it starts (no frame shown, a fresh model, cleared
        // histories, Hann windows, write index 0) with the view settings of
        // OverlayGlTest.
        session_ = testsupport::make_session();
        settings().waterfall = true;
        settings().psycho = true;
        settings().freeze = false;
        settings().view.bandWidth = 0.5f;
        settings().bandCursor = 10;  // the tone's band
        load_box(kTop);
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
    // labels and the legend's swatch are two points too, but elsewhere).
    static std::vector<FbStrip> bars(const std::vector<FbStrip>& strips) {
        std::vector<FbStrip> out;
        const double x = window_x(kPeBarX);
        for (const FbStrip& s : strips_of(strips, 2, kPeColour))
            if (std::fabs(s[0].x - x) < 1e-2 && std::fabs(s[1].x - x) < 1e-2) out.push_back(s);
        return out;
    }

    static int count(const std::vector<FbStrip>& strips, size_t points, float r, float g, float b) {
        return static_cast<int>(strips_of(strips, points, Colour{r, g, b}).size());
    }

    // The dB a point of the overlay stands for, from its window y.
    static double db_at(double windowY) {
        const double y = kBottom + windowY / kHeight * (kTop - kBottom);
        return -20.0 + (y - kOverlayBottom) / (kOverlayTop - kOverlayBottom) * 100.0;
    }
};

// The overlay is drawn with the overlay on and absent with it off, the model
// running in both; from the first whole frame on, its energy and threshold
// points are the readout's numbers for the frame shown and the bar its
// entropy.
TEST_F(DisplayFrameGlTest, OverlayDrawnOnlyWhileOnAndShowsTheReadoutsFrame) {
    const float front = 47.0f / 48.0f;
    for (int f = 0; f < 6; ++f) {
        settings().psycho = (f % 2 == 0);
        SCOPED_TRACE(settings().psycho ? "overlay on" : "overlay off");
        const std::vector<float> before = display().energyDb;
        const int32_t written = display().buffwptr;
        const std::vector<FbStrip> strips = frame_with_tone(f);
        // The first history holds no whole frame; from the second on each
        // layer has its frame and the values move.
        const FrameResult* shown = layer_frame(written);
        if (f > 0) {
            ASSERT_NE(shown, nullptr);
            EXPECT_EQ(shown->index, f - 1);
            EXPECT_NE(display().energyDb, before);
        }
        const int expected = settings().psycho ? 1 : 0;
        const int curves = settings().psycho && f > 0 ? 1 : 0;
        EXPECT_EQ(count(strips, 48, 0.5f * front, 0.5f * front, front), expected);
        EXPECT_EQ(count(strips, kBands, 1.0f, 0.5f, 0.5f), curves);
        EXPECT_EQ(count(strips, kBands, 1.0f, 1.0f, 1.0f), curves);
        EXPECT_EQ(bars(strips).size(), static_cast<size_t>(curves));
        EXPECT_EQ(count(strips, static_cast<size_t>(g_bufferSize), 1.0f, 0.5f, 0.5f), 1 - expected);
        if (curves == 0) continue;

        // The readout's printed energy and threshold of the cursor's band.
        char text[kReadoutLines][kReadoutTextSize];
        readout_text(shown, session_->live.bands(), settings().bandCursor, text);
        double printedEnergy = 0.0, printedThreshold = 0.0;
        ASSERT_EQ(std::sscanf(text[1], "Energy %lf dB  Threshold %lf dB", &printedEnergy, &printedThreshold), 2);
        const FbStrip thr = strips_of(strips, kBands, kThresholdColour)[0];
        const FbStrip en = strips_of(strips, kBands, kEnergyColour)[0];
        const int b = settings().bandCursor;
        EXPECT_NEAR(db_at(en[b].y), printedEnergy, 0.06);
        EXPECT_NEAR(db_at(thr[b].y), printedThreshold, 0.06);
        // Every band against the frame's model values in dB, to a thousandth
        // of the axis (where they lie on it).
        for (int k = 0; k < kBands; ++k) {
            const double e = 10.0 * std::log10(static_cast<double>(shown->energy[0][k]));
            const double t = 10.0 * std::log10(static_cast<double>(shown->threshold[0][k]));
            if (e > -20.0 && e < 80.0) {
                EXPECT_NEAR(db_at(en[k].y), e, 0.1) << "band " << k;
            }
            if (t > -20.0 && t < 80.0) {
                EXPECT_NEAR(db_at(thr[k].y), t, 0.1) << "band " << k;
            }
        }
        const FbStrip bar = bars(strips)[0];
        EXPECT_NEAR(bar[1].y, window_y(axis_y(shown->pe[0], 0.0, 2500.0)), 1e-2);
    }
}

}  // namespace
