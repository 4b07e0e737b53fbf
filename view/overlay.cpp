// Model overlay: the band curves in dB, the entropy bar, their axes and the
// legend, and the short-block trace, drawn from the display data and the
// layers' frames. Owns nothing.
#include "view/overlay.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "view/palette.h"
#include "view/status.h"

namespace {

constexpr long kShortBlock = 2;  // block type code of eight short transforms

constexpr float kTickLength = 0.03f;
constexpr float kNoiseWidth = 4.0f;  // pixels: the stroke of a band whose noise exceeds its threshold
constexpr float kTextHalf = 0.035f;  // half a capital's height at kLabelSize: labels centred on their tick

// y of value v on a range low .. high spread over the overlay's height.
OverlayPoint point_on(float v, float low, float high) {
    if (!(v >= low)) return {kOverlayBottom, -1};  // NaN too
    if (v > high) return {kOverlayTop, 1};
    return {kOverlayBottom + (v - low) / (high - low) * (kOverlayTop - kOverlayBottom), 0};
}

void vertex(float x, float y) { glVertex3f(x, y, 0.0f); }

// The chevron of a clipped point at (x, y): pointing down (side -1) or up (1)
// with its tip at the point, d wide on either side.
void clip_mark(float x, float y, int side, float d) {
    glBegin(GL_LINE_STRIP);
    vertex(x - d, y - static_cast<float>(side) * 2.0f * d);
    vertex(x, y);
    vertex(x + d, y - static_cast<float>(side) * 2.0f * d);
    glEnd();
}

void curve(const FrameLayout& layout, const std::vector<float>& db, const Colour& colour) {
    const int bands = static_cast<int>(db.size());
    gl_colour(colour);
    glBegin(GL_LINE_STRIP);
    for (int b = 0; b < bands; ++b) vertex(overlay_band_x(layout, b, bands), overlay_db_point(db[b]).y);
    glEnd();
}

void curve_clip_marks(const FrameLayout& layout, const std::vector<float>& db, const Colour& colour) {
    const int bands = static_cast<int>(db.size());
    gl_colour(colour);
    for (int b = 0; b < bands; ++b) {
        const OverlayPoint p = overlay_db_point(db[b]);
        if (p.clipped != 0) clip_mark(overlay_band_x(layout, b, bands), p.y, p.clipped, kClipMarkD);
    }
}

// A vertical axis at x with its ticks pointing to `side` (-1 left, 1 right)
// and the labels beyond them, right-aligned on the left, left-aligned on the
// right.
void vertical_axis(float x, const std::vector<OverlayTick>& ticks, int side) {
    gl_colour(kAxisColour);
    glBegin(GL_LINES);
    vertex(x, kOverlayBottom);
    vertex(x, kOverlayTop);
    for (const OverlayTick& t : ticks) {
        vertex(x, t.y);
        vertex(x + static_cast<float>(side) * kTickLength, t.y);
    }
    glEnd();
    const float gap = 2.0f * kTickLength;
    for (const OverlayTick& t : ticks) {
        if (t.label.empty()) continue;
        const float w = text_width(t.label.c_str(), kLabelSize);
        draw_string(side < 0 ? x - gap - w : x + gap, t.y - kTextHalf, 0.0f, t.label.c_str(), kLabelSize);
    }
}

// The legend, top right, one row per colour; the row after the threshold is
// the noise curve's (kNoiseColour), filled when a reference pair's noise is
// drawn and empty otherwise.
struct LegendRow {
    const Colour* colour;  // nullptr: the empty row
    const char* name;
    float width;  // of the swatch's line, pixels
};
constexpr LegendRow kLegend[] = {
    {&kEnergyColour, "energy", 1.0f},        {&kThresholdColour, "threshold", 1.0f}, {&kNoiseColour, "noise", 1.0f},
    {&kExceededColour, "SMR (E > T)", 1.0f}, {&kTraceColour, "short blocks", 1.0f},  {&kPeColour, "PE (bits)", 8.0f},
};
constexpr float kLegendX = 1.55f;
constexpr float kLegendTop = 1.8f;  // the first row's baseline
constexpr float kSwatchLength = 0.15f;

constexpr size_t kNoiseRow = 2;

void legend_draw(bool noise) {
    float y = kLegendTop;
    for (size_t i = 0; i < sizeof kLegend / sizeof kLegend[0]; ++i) {
        const LegendRow& row = kLegend[i];
        if (row.colour != nullptr && (i != kNoiseRow || noise)) {
            gl_colour(*row.colour);
            glLineWidth(row.width);
            glBegin(GL_LINES);
            vertex(kLegendX, y + kTextHalf);
            vertex(kLegendX + kSwatchLength, y + kTextHalf);
            glEnd();
            glLineWidth(1.0f);
            draw_string(kLegendX + kSwatchLength + 0.07f, y, 0.0f, row.name, kLabelSize);
        }
        y -= kLineStep;
    }
}

// A reference pair's noise: the bands whose noise exceeds the threshold (NMR
// above 0 dB) first, a stroke kNoiseWidth pixels wide from the threshold up
// to the noise, then the noise curve and its clip marks.
void noise_draw(const FrameLayout& layout, const DisplayData& display) {
    const std::vector<float>& noise = display.noiseDb;
    const std::vector<float>& thr = display.thresholdDb;
    const int bands = static_cast<int>(std::min(noise.size(), thr.size()));
    gl_colour(kNoiseColour);
    glLineWidth(kNoiseWidth);
    for (int b = 0; b < bands; ++b) {
        if (!(display.nmrDb[b] > 0.0f)) continue;
        const float x = overlay_band_x(layout, b, bands);
        glBegin(GL_LINE_STRIP);
        vertex(x, overlay_db_point(thr[b]).y);
        vertex(x, overlay_db_point(noise[b]).y);
        glEnd();
    }
    glLineWidth(1.0f);
    curve(layout, noise, kNoiseColour);
    curve_clip_marks(layout, noise, kNoiseColour);
}

}  // namespace

OverlayPoint overlay_db_point(float db) { return point_on(db, kOverlayDbLow, kOverlayDbHigh); }

OverlayPoint overlay_pe_point(float pe) { return point_on(pe, 0.0f, kOverlayPeHigh); }

std::vector<OverlayTick> overlay_db_ticks() {
    std::vector<OverlayTick> ticks;
    for (float db = kOverlayDbLow; db <= kOverlayDbHigh; db += kOverlayDbTick) {
        char text[16] = "";
        if (std::fmod(db, kOverlayDbLabel) == 0.0f) {
            std::snprintf(text, sizeof text, db == kOverlayDbHigh ? "%.0f dB" : "%.0f", static_cast<double>(db));
        }
        ticks.push_back({db, overlay_db_point(db).y, text});
    }
    return ticks;
}

std::vector<OverlayTick> overlay_pe_ticks() {
    std::vector<OverlayTick> ticks;
    for (float pe = 0.0f; pe <= kOverlayPeHigh; pe += kOverlayPeTick) {
        char text[16];
        std::snprintf(text, sizeof text, "%.0f", static_cast<double>(pe));
        ticks.push_back({pe, overlay_pe_point(pe).y, text});
    }
    return ticks;
}

float overlay_band_x(const FrameLayout& layout, int band, int bands) {
    constexpr float kCurvesX = 0.5f;
    constexpr float kCurvesScale = 1.3f;
    const float dx = std::fabs(1.2f * layout.x0) / static_cast<float>(bands);
    float x = layout.x0;
    for (int b = 0; b < band; ++b) x += dx;
    return kCurvesX + kCurvesScale * x;
}

void overlay_draw(const FrameLayout& layout, const ViewSettings& settings, const DisplayData& display,
                  const LiveAnalysis& live) {
    // Short-block trace: one vertex per layer at its waterfall depth, height
    // 0.5 where that layer's frame had short blocks, fading towards the back.
    glPushMatrix();
    glTranslatef(0.0f, kSpectrumBase, 0.0f);
    glScalef(1.5f, 1.0f, 1.0f);
    if (settings.waterfall) {
        glBegin(GL_LINE_STRIP);
        for (int64_t k = g_layerDepth; k >= 1; --k) {
            const FrameResult* frame = live.layer_frame(ring_index(display.buffwptr, k), settings.channelShown);
            const bool isShort = frame != nullptr && frame->blockType[0] == kShortBlock;
            const float age = static_cast<float>(static_cast<double>(g_layerDepth - k) / g_layerDepth);
            glColor3f(kTraceColour.r * age, kTraceColour.g * age, kTraceColour.b * age);
            glVertex3f(layout.x0, isShort ? 0.5f : 0.0f, 0.2f * static_cast<float>(1 - k));
        }
        glEnd();
    }
    glPopMatrix();

    if (display.shownFrame) {
        const std::vector<float>& en = display.energyDb;
        const std::vector<float>& thr = display.thresholdDb;
        const int bands = static_cast<int>(std::min(en.size(), thr.size()));
        gl_colour(kExceededColour);
        for (int b = 0; b < bands; ++b) {
            if (!(en[b] > thr[b])) continue;
            const float x = overlay_band_x(layout, b, bands);
            glBegin(GL_LINE_STRIP);
            vertex(x, overlay_db_point(thr[b]).y);
            vertex(x, overlay_db_point(en[b]).y);
            glEnd();
        }
        curve(layout, thr, kThresholdColour);
        curve(layout, en, kEnergyColour);
        curve_clip_marks(layout, thr, kThresholdColour);
        curve_clip_marks(layout, en, kEnergyColour);
        if (display.shownNoise) noise_draw(layout, display);

        const OverlayPoint pe = overlay_pe_point(display.pe);
        gl_colour(kPeColour);
        glLineWidth(20.0f);
        glBegin(GL_LINE_STRIP);
        vertex(kPeBarX, kOverlayBottom);
        vertex(kPeBarX, pe.y);
        glEnd();
        glLineWidth(1.0f);
        if (pe.clipped > 0) clip_mark(kPeBarX, kOverlayTop + 4.0f * kClipMarkD, 1, 2.0f * kClipMarkD);
    }

    vertical_axis(kOverlayDbAxisX, overlay_db_ticks(), -1);
    vertical_axis(kPeAxisX, overlay_pe_ticks(), 1);
    legend_draw(display.shownNoise);
}
