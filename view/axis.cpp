// The frequency axis and the overlay's band numbers, drawn with the status
// text's stroke font. Main thread; owns nothing.
#include "view/axis.h"

#include <GL/freeglut.h>
#include <GL/gl.h>

#include <cmath>
#include <cstdio>

#include "view/overlay.h"
#include "view/palette.h"
#include "view/status.h"

namespace {

constexpr float kSpectrumScale = 1.5f;  // the spectrum transform's x scale
constexpr float kTickLength = 0.03f;
constexpr float kTextHalf = 0.035f;  // half a capital's height at kLabelSize
// The frequency labels' baseline: their capitals end just under the ticks.
constexpr float kFrequencyRow = kSpectrumBase - kTickLength - 0.09f;
// The band labels' two rows, the numbers and the lower edges, under the
// overlay's bottom and above the waterfall's highest point (-0.1).
constexpr float kBandRow = kOverlayBottom - 0.11f;
constexpr float kEdgeRow = kBandRow - kLineStep;
constexpr float kLeftMargin = -2.5f;  // where the rows' captions start

void axis_colour() { gl_colour(kAxisColour); }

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
        glVertex3f(x, kSpectrumBase, 0.0f);
        glVertex3f(x, kSpectrumBase - kTickLength, 0.0f);
    }
    glEnd();
    char text[32];
    for (double hz : ticks) {
        axis_tick_label(hz, text, sizeof text);
        const float w = text_width(text, kLabelSize);
        const float x = static_cast<float>(axis_x(layout, hz, settings.logAxis)) - (hz == 0.0 ? 0.0f : w / 2);
        draw_string(x, kFrequencyRow, 0.0f, text, kLabelSize);
    }

    // The dB scale of the spectrum at its front left edge: 0 is |X| = 0.
    const float left = kSpectrumScale * layout.x0;
    const float perDb = kSpectrumHeight / static_cast<float>(kSpectrumDbTop);
    glBegin(GL_LINES);
    glVertex3f(left, kSpectrumBase, 0.0f);
    glVertex3f(left, kSpectrumBase + kSpectrumHeight, 0.0f);
    for (const SpectrumTick& t : spectrum_db_ticks()) {
        const float y = kSpectrumBase + perDb * static_cast<float>(t.db);
        glVertex3f(left, y, 0.0f);
        glVertex3f(left - kTickLength, y, 0.0f);
    }
    glEnd();
    for (const SpectrumTick& t : spectrum_db_ticks()) {
        std::snprintf(text, sizeof text, "%.0f", t.db);
        const float y = kSpectrumBase + perDb * static_cast<float>(t.db);
        draw_string(left - 2.0f * kTickLength - text_width(text, kLabelSize), y - kTextHalf, 0.0f, text, kLabelSize);
    }
    // Its caption along it, read upwards, left of the labels.
    spectrum_caption(settings.view.freqGain, text, sizeof text);
    glPushMatrix();
    glTranslatef(left - 0.24f, kSpectrumBase, 0.0f);
    glRotatef(90.0f, 0.0f, 0.0f, 1.0f);
    draw_string(0.0f, 0.0f, 0.0f, text, kLabelSize);
    glPopMatrix();
}

std::vector<SpectrumTick> spectrum_db_ticks() {
    std::vector<SpectrumTick> ticks;
    for (double db = 0.0; db <= kSpectrumDbTop; db += 10.0) ticks.push_back({db});
    return ticks;
}

void spectrum_caption(float freqGain, char* out, int size) {
    std::snprintf(out, static_cast<size_t>(size), "dB = 20 lg(1 + %.4g |X|)", static_cast<double>(freqGain));
}

std::vector<int> axis_band_marks(const FrameLayout& layout, int bands) {
    // GLUT_STROKE_ROMAN's digits are 104.76 units wide; draw_string scales
    // by 0.001 of the size. The gap: about a digit's width at the default
    // camera.
    constexpr float kDigit = 104.76f * 0.001f * kLabelSize;
    constexpr float kGap = 0.05f;
    std::vector<int> marks;
    for (int b = 0; b < bands; b += 10) {
        const float half = (b < 10 ? 1.0f : b < 100 ? 2.0f : 3.0f) * kDigit / 2;
        if (overlay_band_x(layout, b, bands) + half > kPeLabelX - kGap) break;
        marks.push_back(b);
    }
    return marks;
}

void band_axis_draw(const FrameLayout& layout, const std::vector<BandEdges>& bands) {
    const int n = static_cast<int>(bands.size());
    axis_colour();
    char text[32];
    for (int b : axis_band_marks(layout, n)) {
        const float x = overlay_band_x(layout, b, n);
        glBegin(GL_LINES);
        glVertex3f(x, kOverlayBottom, 0.0f);
        glVertex3f(x, kOverlayBottom - 0.02f, 0.0f);
        glEnd();
        std::snprintf(text, sizeof text, "%d", b);
        draw_string(x - text_width(text, kLabelSize) / 2, kBandRow, 0.0f, text, kLabelSize);
        std::snprintf(text, sizeof text, "%.1f", bands[static_cast<size_t>(b)].lowHz / 1000.0);
        draw_string(x - text_width(text, kLabelSize) / 2, kEdgeRow, 0.0f, text, kLabelSize);
    }
    // The first row's caption is the status row's "scalefactor band".
    draw_string(kLeftMargin, kEdgeRow, 0.0f, kBandEdgeCaption, kLabelSize);
}
