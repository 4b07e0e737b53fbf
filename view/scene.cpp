// The spectrum of a frame, waterfall or single spectrum, and the windowed
// time trace. Main thread; owns nothing.
#include "view/scene.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/globals.h"
#include "dsp/window.h"
#include "view/frame.h"

namespace {

// 48 strips, oldest-looking first: the layer of this frame at the back in
// black, the previous frame's at the front (z = 0) at 47/48 brightness. Vertex
// j stands for bins 2j and 2j + 1 and takes the larger, so that a peak one bin
// wide keeps its height with half the vertices of the single spectrum.
void draw_waterfall(const FrameLayout& layout) {
    const float pairs = g_settings.view.bandWidth * static_cast<float>(g_bufferSize / 2);
    const float step = 2.0f * layout.binStep;
    for (int64_t k = g_layerDepth; k >= 1; --k) {
        const double* layer = g_buffer[ring_index(g_buffwptr, k)];
        const double age = static_cast<double>(g_layerDepth - k) / static_cast<double>(g_layerDepth);
        const float z = 0.2f * static_cast<float>(1 - k);
        glBegin(GL_LINE_STRIP);
        glColor3f(static_cast<float>(0.5 * age), static_cast<float>(age), static_cast<float>(0.5 * age));
        for (int64_t j = 0; static_cast<float>(j) < pairs; ++j) {
            const float y = static_cast<float>(std::max(layer[2 * j], layer[2 * j + 1]));
            if (g_settings.logAxis) {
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
void draw_single_spectrum(const FrameLayout& layout) {
    const float bins = g_settings.view.bandWidth * static_cast<float>(g_bufferSize);
    // A recording's held end shows its last spectrum.
    const double* layer = g_buffer[frame_held() ? ring_index(g_buffwptr, 1) : g_buffwptr];
    glBegin(GL_LINE_STRIP);
    glColor3f(0.5f, 1.0f, 0.5f);
    for (int64_t i = 0; static_cast<float>(i) < bins; ++i) {
        const float y = static_cast<float>(layer[i]);
        if (g_settings.logAxis) {
            const double x = layout.logScale * std::log10(static_cast<double>(i) + 1.0) + layout.x0;
            glVertex2f(static_cast<float>(x), y);
        } else {
            glVertex2f(static_cast<float>(i) * layout.binStep + layout.x0, y);
        }
    }
    glEnd();
}

// The newest block of the history, windowed; kept as it is while frozen.
void refresh_timebuff() {
    std::memcpy(g_timebuff, g_histbuff + g_bufferSize, g_bufferSize * sizeof(float));
    apply_window(g_timebuff, g_timewindow, g_bufferSize);
}

}  // namespace

void spectrum_draw(const FrameLayout& layout) {
    glPushMatrix();
    glTranslatef(0.0f, -1.5f, 0.0f);
    glScalef(1.5f, 1.0f, 1.0f);
    glColor3f(0.5f, 1.0f, 0.5f);
    if (g_settings.waterfall) {
        draw_waterfall(layout);
    } else {
        draw_single_spectrum(layout);
    }
    glPopMatrix();
}

void time_trace_draw(const FrameLayout& layout) {
    glPushMatrix();
    glTranslatef(0.0f, 0.7f, 0.0f);
    glScalef(1.3f, 1.0f, 1.0f);
    glBegin(GL_LINE_STRIP);
    glColor3f(1.0f, 0.5f, 0.5f);
    if (!g_settings.freeze) {
        refresh_timebuff();
    }
    const float dx = g_settings.view.bandWidth * layout.binStep;
    float x = layout.x0;
    for (int64_t i = 0; i < g_bufferSize; ++i) {
        glVertex2f(x, g_settings.view.timeGain * g_timebuff[i]);
        x += dx;
    }
    glEnd();
    glPopMatrix();
}
