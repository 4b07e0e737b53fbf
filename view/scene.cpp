// The spectrum of a frame, waterfall or single spectrum, and the windowed
// time trace, drawn from the display data. Main thread; owns nothing.
#include "view/scene.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

namespace {

// A layer's dB value as the spectrum transform draws it: kSpectrumDbTop and
// above at the top of the spectrum's height.
float spectrum_db(double db) { return static_cast<float>(std::min(db, kSpectrumDbTop)); }

// 48 strips, oldest-looking first: the layer of this frame at the back in
// black, the previous frame's at the front (z = 0) at 47/48 brightness. Vertex
// j stands for bins 2j and 2j + 1 and takes the larger, so that a peak one bin
// wide keeps its height with half the vertices of the single spectrum.
void draw_waterfall(const FrameLayout& layout, const ViewSettings& settings, const DisplayData& display) {
    const float pairs = settings.view.bandWidth * static_cast<float>(g_bufferSize / 2);
    const float step = 2.0f * layout.binStep;
    for (int64_t k = g_layerDepth; k >= 1; --k) {
        const std::vector<double>& layer = display.buffer[static_cast<size_t>(ring_index(display.buffwptr, k))];
        const double age = static_cast<double>(g_layerDepth - k) / static_cast<double>(g_layerDepth);
        const float z = 0.2f * static_cast<float>(1 - k);
        glBegin(GL_LINE_STRIP);
        glColor3f(static_cast<float>(0.5 * age), static_cast<float>(age), static_cast<float>(0.5 * age));
        for (int64_t j = 0; static_cast<float>(j) < pairs; ++j) {
            const float y = spectrum_db(std::max(layer[2 * j], layer[2 * j + 1]));
            if (settings.logAxis) {
                const double x = layout.logScale * std::log10(2.0 * static_cast<double>(j) + 1.0) + layout.x0;
                glVertex3f(static_cast<float>(x), y, z);
            } else {
                glVertex3f(static_cast<float>(j) * step + layout.x0, y, z);
            }
        }
        glEnd();
    }
}

// The layer at the write index: in a live frame the one written in it.
void draw_single_spectrum(const FrameLayout& layout, const ViewSettings& settings, const DisplayData& display) {
    const float bins = settings.view.bandWidth * static_cast<float>(g_bufferSize);
    // A recording's held end shows its last spectrum.
    const std::vector<double>& layer =
        display.buffer[static_cast<size_t>(display.held ? ring_index(display.buffwptr, 1) : display.buffwptr)];
    glBegin(GL_LINE_STRIP);
    glColor3f(0.5f, 1.0f, 0.5f);
    for (int64_t i = 0; static_cast<float>(i) < bins; ++i) {
        const float y = spectrum_db(layer[i]);
        if (settings.logAxis) {
            const double x = layout.logScale * std::log10(static_cast<double>(i) + 1.0) + layout.x0;
            glVertex2f(static_cast<float>(x), y);
        } else {
            glVertex2f(static_cast<float>(i) * layout.binStep + layout.x0, y);
        }
    }
    glEnd();
}

}  // namespace

void spectrum_draw(const FrameLayout& layout, const ViewSettings& settings, const DisplayData& display) {
    glPushMatrix();
    glTranslatef(0.0f, kSpectrumBase, 0.0f);
    glScalef(1.5f, kSpectrumHeight / static_cast<float>(kSpectrumDbTop), 1.0f);
    glColor3f(0.5f, 1.0f, 0.5f);
    if (settings.waterfall) {
        draw_waterfall(layout, settings, display);
    } else {
        draw_single_spectrum(layout, settings, display);
    }
    glPopMatrix();
}

void time_trace_draw(const FrameLayout& layout, const ViewSettings& settings, const DisplayData& display) {
    // Centred in the overlay's place, and held inside it: a loud block draws
    // flat at its edges rather than over the readout or the status row.
    constexpr float kMiddle = 0.5f * (kOverlayBottom + kOverlayTop);
    constexpr float kReach = 0.5f * (kOverlayTop - kOverlayBottom);
    glPushMatrix();
    glTranslatef(0.0f, kMiddle, 0.0f);
    glScalef(1.3f, 1.0f, 1.0f);
    glBegin(GL_LINE_STRIP);
    glColor3f(1.0f, 0.5f, 0.5f);
    const float dx = settings.view.bandWidth * layout.binStep;
    float x = layout.x0;
    for (int64_t i = 0; i < g_bufferSize; ++i) {
        const float y = settings.view.timeGain * display.timebuff[static_cast<size_t>(i)];
        glVertex2f(x, std::clamp(y, -kReach, kReach));
        x += dx;
    }
    glEnd();
    glPopMatrix();
}
