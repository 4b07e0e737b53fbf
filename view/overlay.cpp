// Model overlay: the band curves, the entropy bar and the short-block trace,
// drawn from the display data and the layers' frames. Owns nothing.
#include "view/overlay.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr long kShortBlock = 2;  // block type code of eight short transforms

// Where the curves stand inside the scene transform.
constexpr float kCurvesX = 0.5f;
constexpr float kCurvesY = 0.2f;
constexpr float kCurvesScale = 1.3f;

}  // namespace

float overlay_band_x(const FrameLayout& layout, int band, int bands) {
    const float dx = std::fabs(1.2f * layout.x0) / static_cast<float>(bands);
    float x = layout.x0;
    for (int b = 0; b < band; ++b) x += dx;
    return kCurvesX + kCurvesScale * x;
}

void overlay_draw(const FrameLayout& layout, const ViewSettings& settings, const DisplayData& display,
                  const LiveAnalysis& live) {
    const int bands = static_cast<int>(display.en.size());
    // Short-block trace: one vertex per layer at its waterfall depth, height
    // 0.5 where that layer's frame had short blocks, fading towards the back.
    glPushMatrix();
    glTranslatef(0.0f, -1.5f, 0.0f);
    glScalef(1.5f, 1.0f, 1.0f);
    glColor3f(0.5f, 0.5f, 1.0f);
    if (settings.waterfall) {
        glBegin(GL_LINE_STRIP);
        for (int64_t k = g_layerDepth; k >= 1; --k) {
            const FrameResult* frame = live.layer_frame(ring_index(display.buffwptr, k), settings.channelShown);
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
    const float dx = std::fabs(1.2f * layout.x0) / static_cast<float>(bands);

    glColor3f(1.0f, 0.5f, 0.5f);
    glBegin(GL_LINE_STRIP);
    float x = layout.x0;
    for (int b = 0; b < bands; ++b) {
        glVertex2f(x, display.thr[static_cast<size_t>(b)]);
        x += dx;
    }
    glEnd();

    glColor3f(1.0f, 1.0f, 1.0f);
    glBegin(GL_LINE_STRIP);
    x = layout.x0;
    for (int b = 0; b < bands; ++b) {
        glVertex2f(x, display.en[static_cast<size_t>(b)]);
        x += dx;
    }
    glEnd();

    glPushMatrix();
    glLineWidth(20.0f);
    glColor3f(1.0f, 1.0f, 0.5f);
    glBegin(GL_LINE_STRIP);
    glVertex2f(0.4f, 0.0f);
    glVertex2f(0.4f, display.pe / 1000.0f);
    glEnd();
    glLineWidth(1.0f);
    glPopMatrix();

    glPopMatrix();
}
