// The frequency axis and the overlay's band numbers, drawn with the status
// text's stroke font. Main thread; owns nothing.
#include "view/axis.h"

#include <GL/freeglut.h>
#include <GL/gl.h>

#include <cmath>
#include <cstdio>

#include "view/overlay.h"
#include "view/status.h"

namespace {

constexpr float kSpectrumScale = 1.5f;  // the spectrum transform's x scale
constexpr float kBaseline = -1.5f;      // the spectrum's 0 dB line, scene y
constexpr float kTickLength = 0.03f;
constexpr float kLabelSize = 0.35f;
constexpr float kLabelRightLimit = 1.75f;  // the bandwidth label starts at 1.8
constexpr float kFontScale = 0.001f;       // draw_string's size unit

float text_width(const char* text, float size) {
    return static_cast<float>(glutStrokeLength(GLUT_STROKE_ROMAN, reinterpret_cast<const unsigned char*>(text))) *
           kFontScale * size;
}

void axis_colour() { glColor3f(0.7f, 0.7f, 0.7f); }

}  // namespace

std::vector<double> axis_ticks_hz(double bandWidthHz, bool logAxis) {
    std::vector<double> ticks;
    if (logAxis) {
        for (double hz : {100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0}) {
            if (hz < bandWidthHz) ticks.push_back(hz);
        }
        return ticks;
    }
    double step = 5000.0;
    for (double s : {1000.0, 2000.0, 5000.0}) {
        if (bandWidthHz / s < 6.0) {
            step = s;
            break;
        }
    }
    for (int k = 0; k * step < bandWidthHz; ++k) ticks.push_back(k * step);
    return ticks;
}

double axis_x(const FrameLayout& layout, double hz, bool logAxis) {
    return kSpectrumScale * bin_x(layout, hz / layout.binHz, logAxis);
}

void axis_tick_label(double hz, char* out, int size) {
    if (hz == 0.0) {
        std::snprintf(out, static_cast<size_t>(size), "0");
    } else {
        std::snprintf(out, static_cast<size_t>(size), "%g kHz", hz / 1000.0);
    }
}

void axis_draw(const FrameLayout& layout, const ViewSettings& settings) {
    const double range = static_cast<double>(settings.view.bandWidth) * settings.nyquist_hz();
    const std::vector<double> ticks = axis_ticks_hz(range, settings.logAxis);
    axis_colour();
    glBegin(GL_LINES);
    for (double hz : ticks) {
        const float x = static_cast<float>(axis_x(layout, hz, settings.logAxis));
        glVertex3f(x, kBaseline, 0.0f);
        glVertex3f(x, kBaseline - kTickLength, 0.0f);
    }
    glEnd();
    char text[32];
    for (double hz : ticks) {
        axis_tick_label(hz, text, sizeof text);
        const float w = text_width(text, kLabelSize);
        const float x = static_cast<float>(axis_x(layout, hz, settings.logAxis)) - (hz == 0.0 ? 0.0f : w / 2);
        if (x + w > kLabelRightLimit) continue;
        draw_string(x, kBaseline - kTickLength - 0.06f, 0.0f, text, kLabelSize);
    }
}

std::vector<int> axis_band_marks(int bands) {
    std::vector<int> marks;
    for (int b = 0; b < bands; b += 10) marks.push_back(b);
    return marks;
}

void band_axis_draw(const FrameLayout& layout, const std::vector<BandEdges>& bands) {
    constexpr float kCurveBase = 0.2f;  // the curves' 0, scene y
    constexpr float kBandLabelSize = 0.28f;
    const int n = static_cast<int>(bands.size());
    axis_colour();
    char text[32];
    for (int b : axis_band_marks(n)) {
        const float x = overlay_band_x(layout, b, n);
        glBegin(GL_LINES);
        glVertex3f(x, kCurveBase, 0.0f);
        glVertex3f(x, kCurveBase - 0.01f, 0.0f);
        glEnd();
        std::snprintf(text, sizeof text, "%d: %.1f kHz", b, bands[static_cast<size_t>(b)].lowHz / 1000.0);
        draw_string(x - text_width(text, kBandLabelSize) / 2, kCurveBase - 0.04f, 0.0f, text, kBandLabelSize);
    }
}
