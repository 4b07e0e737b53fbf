// Model overlay: per live frame the band curves and the smoothed entropy from
// the layer's own frame, and their drawing with the short-block trace. Owns
// g_en and g_thr.
#include "view/overlay.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "app/globals.h"
#include "app/live_analysis.h"
#include "view/spectrum.h"

namespace {

constexpr long kShortBlock = 2;  // block type code of eight short transforms
int s_bands = 0;

// Where the curves stand inside the scene transform.
constexpr float kCurvesX = 0.5f;
constexpr float kCurvesY = 0.2f;
constexpr float kCurvesScale = 1.3f;

}  // namespace

float* g_en = nullptr;
float* g_thr = nullptr;

void overlay_alloc_buffers(int bands) {
    s_bands = bands;
    g_en = new float[bands];
    g_thr = new float[bands];
    std::fill(g_en, g_en + bands, 0.0f);
    std::fill(g_thr, g_thr + bands, 0.0f);
}

void overlay_release_buffers() {
    delete[] g_en;
    delete[] g_thr;
    g_en = nullptr;
    g_thr = nullptr;
    s_bands = 0;
}

void overlay_update(const FrameResult* frame, float& pe) {
    if (frame == nullptr) return;
    // The energy terms are the dB values just stored in this frame's layer:
    // the same expression, so it is not evaluated twice.
    const std::vector<BandEdges>& bands = live_bands();
    const double* layer = g_buffer[g_buffwptr];
    const int n = std::min(frame->bands, s_bands);
    for (int b = 0; b < n; ++b) {
        const double ratio = frame->ratio[0][b];
        float thr = 0.0f;
        float en = 0.0f;
        for (int line = bands[b].firstLine; line <= bands[b].lastLine; ++line) {
            const int64_t p = 2 * static_cast<int64_t>(line);
            const double t0 =
                20.0 * std::log10(1.0 + display_bin_magnitude(g_specbuff, p) * g_settings.view.freqGain * ratio);
            const double t1 =
                20.0 * std::log10(1.0 + display_bin_magnitude(g_specbuff, p + 1) * g_settings.view.freqGain * ratio);
            thr = static_cast<float>(thr + 0.5 * (t0 + t1));
            en = static_cast<float>(en + 0.5 * (layer[p] + layer[p + 1]));
        }
        // A frame whose sums are not finite (input near the top of float
        // range overflows the power) is left out of the averages, which
        // would otherwise stay infinite for the rest of the session.
        if (std::isfinite(thr) && std::isfinite(en)) {
            g_thr[b] = (g_thr[b] + thr) / 2.0f;
            g_en[b] = (g_en[b] + en) / 2.0f;
        }
    }

    if (std::isfinite(frame->pe[0])) {
        pe = 0.5f * frame->pe[0] + 0.5f * pe;
    }
}

float overlay_band_x(const FrameLayout& layout, int band, int bands) {
    const float dx = std::fabs(1.2f * layout.x0) / static_cast<float>(bands);
    float x = layout.x0;
    for (int b = 0; b < band; ++b) x += dx;
    return kCurvesX + kCurvesScale * x;
}

void overlay_draw(const FrameLayout& layout, float pe) {
    // Short-block trace: one vertex per layer at its waterfall depth, height
    // 0.5 where that layer's frame had short blocks, fading towards the back.
    glPushMatrix();
    glTranslatef(0.0f, -1.5f, 0.0f);
    glScalef(1.5f, 1.0f, 1.0f);
    glColor3f(0.5f, 0.5f, 1.0f);
    if (g_settings.waterfall) {
        glBegin(GL_LINE_STRIP);
        for (int64_t k = g_layerDepth; k >= 1; --k) {
            const FrameResult* frame = live_layer_frame(ring_index(g_buffwptr, k));
            const bool isShort = frame != nullptr && frame->blockType[0] == kShortBlock;
            const double age = static_cast<double>(g_layerDepth - k) / g_layerDepth;
            glColor3f(static_cast<float>(0.5 * age), static_cast<float>(0.5 * age), static_cast<float>(age));
            glVertex3f(layout.x0, isShort ? 0.5f : 0.0f, 0.2f * static_cast<float>(1 - k));
        }
        glEnd();
    }
    glPopMatrix();

    // Band curves, one vertex per band, and the entropy bar to their right.
    glPushMatrix();
    glTranslatef(kCurvesX, kCurvesY, 0.0f);
    glScalef(kCurvesScale, 1.0f, 1.0f);
    const float dx = std::fabs(1.2f * layout.x0) / static_cast<float>(s_bands);

    glColor3f(1.0f, 0.5f, 0.5f);
    glBegin(GL_LINE_STRIP);
    float x = layout.x0;
    for (int b = 0; b < s_bands; ++b) {
        glVertex2f(x, g_thr[b]);
        x += dx;
    }
    glEnd();

    glColor3f(1.0f, 1.0f, 1.0f);
    glBegin(GL_LINE_STRIP);
    x = layout.x0;
    for (int b = 0; b < s_bands; ++b) {
        glVertex2f(x, g_en[b]);
        x += dx;
    }
    glEnd();

    glPushMatrix();
    glLineWidth(20.0f);
    glColor3f(1.0f, 1.0f, 0.5f);
    glBegin(GL_LINE_STRIP);
    glVertex2f(0.4f, 0.0f);
    glVertex2f(0.4f, pe / 1000.0f);
    glEnd();
    glLineWidth(1.0f);
    glPopMatrix();

    glPopMatrix();
}
