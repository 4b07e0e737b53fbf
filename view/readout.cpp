// The band readout and the band cursor: text from the frame shown, pointer
// picking through the scene transform kept from the last frame.
#include "view/readout.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>
#include <cstdio>

#include "analysis/band_db.h"
#include "view/axis.h"
#include "view/overlay.h"
#include "view/palette.h"
#include "view/status.h"

namespace {

const char* const kBlockTypeNames[] = {"normal", "start", "short", "stop"};

// Scene y from which the pointer picks overlay points: the band labels'
// rows under the plot too; the waterfall stays below -0.1.
constexpr double kOverlayFloor = kOverlayBottom - 0.3;
constexpr float kCursorGrey = 0.6f;
// The readout's three lines at the top left, above the overlay's top label
// (which reaches 1.44).
constexpr float kReadoutX = -2.5f;
constexpr float kReadoutTop = 1.8f;
constexpr float kReadoutGap = 0.2f;  // between the band's text and the noise's on the first row

}  // namespace

void readout_text(const FrameResult* frame, const std::vector<BandEdges>& bands, int band,
                  char (&out)[kReadoutLines][kReadoutTextSize], const float* noise) {
    for (auto& line : out) line[0] = '\0';
    if (band < 0 || band >= static_cast<int>(bands.size())) return;
    const BandEdges& e = bands[static_cast<size_t>(band)];
    std::snprintf(out[0], kReadoutTextSize, "Band %d: lines %d-%d, %.0f-%.0f Hz", band, e.firstLine, e.lastLine,
                  e.lowHz, e.highHz);
    if (frame == nullptr || band >= frame->bands) {
        std::snprintf(out[1], kReadoutTextSize, "No whole frame yet");
        return;
    }
    std::snprintf(out[1], kReadoutTextSize, "Energy %.1f dB  Threshold %.1f dB  SMR %.1f dB",
                  static_cast<double>(power_db(frame->energy[0][band])),
                  static_cast<double>(power_db(frame->threshold[0][band])),
                  static_cast<double>(smr_db(frame->ratio[0][band])));
    const long type = frame->blockType[0];
    std::snprintf(out[2], kReadoutTextSize, "Frame %lld at %.3f s  Block: %s  PE: %.2f",
                  static_cast<long long>(frame->index), frame->startTime,
                  type >= 0 && type <= 3 ? kBlockTypeNames[type] : "?", static_cast<double>(frame->pe[0]));
    if (noise != nullptr)
        std::snprintf(out[3], kReadoutTextSize, "Noise %.1f dB  NMR %.1f dB",
                      static_cast<double>(power_db(noise[band])),
                      static_cast<double>(nmr_db(noise[band], frame->threshold[0][band])));
}

int band_at_scene_point(const FrameLayout& layout, const ViewSettings& settings, const std::vector<BandEdges>& bands,
                        double x, double y) {
    const int n = static_cast<int>(bands.size());
    if (n == 0) return -1;
    if (settings.psycho && y >= kOverlayFloor) {
        const double first = overlay_band_x(layout, 0, n);
        const double step = overlay_band_x(layout, 1, n) - first;
        const long b = std::lround((x - first) / step);
        return b >= 0 && b < n ? static_cast<int>(b) : -1;
    }
    const double local = x / 1.5;  // the spectrum transform's scale
    const double bin = settings.logAxis ? std::pow(10.0, (local - layout.x0) / layout.logScale) - 1.0
                                        : (local - layout.x0) / layout.binStep;
    const double hz = bin * layout.binHz;
    if (hz < 0.0 || hz >= static_cast<double>(settings.view.bandWidth) * settings.nyquist_hz()) return -1;
    for (int b = 0; b < n; ++b) {
        if (hz < bands[static_cast<size_t>(b)].highHz) return b;
    }
    return -1;
}

void readout_note_scene(ScenePick& pick, const FrameLayout& layout) {
    glGetDoublev(GL_MODELVIEW_MATRIX, pick.modelview);
    glGetDoublev(GL_PROJECTION_MATRIX, pick.projection);
    glGetIntegerv(GL_VIEWPORT, pick.viewport);
    pick.layout = layout;
    pick.known = true;
}

int band_at_pointer(const ScenePick& pick, const ViewSettings& settings, const std::vector<BandEdges>& bands, int x,
                    int y) {
    if (!pick.known) return -1;
    // The pointer's ray through the near and far planes, in scene units,
    // meets the front plane z = 0.
    const double wx = x;
    const double wy = pick.viewport[3] - 1 - y;
    double n[3], f[3];
    if (gluUnProject(wx, wy, 0.0, pick.modelview, pick.projection, pick.viewport, &n[0], &n[1], &n[2]) != GL_TRUE ||
        gluUnProject(wx, wy, 1.0, pick.modelview, pick.projection, pick.viewport, &f[0], &f[1], &f[2]) != GL_TRUE)
        return -1;
    if (f[2] == n[2]) return -1;
    const double t = -n[2] / (f[2] - n[2]);
    return band_at_scene_point(pick.layout, settings, bands, n[0] + t * (f[0] - n[0]), n[1] + t * (f[1] - n[1]));
}

void readout_draw(const FrameLayout& layout, const ViewSettings& settings, const std::vector<BandEdges>& bands,
                  const FrameResult* frame, const float* noise) {
    const int n = static_cast<int>(bands.size());
    if (n == 0) return;
    const int band = settings.bandCursor < n ? settings.bandCursor : n - 1;
    const BandEdges& e = bands[static_cast<size_t>(band)];

    // The band's range on the frequency axis, as far as it is shown.
    const double range = static_cast<double>(settings.view.bandWidth) * settings.nyquist_hz();
    glColor3f(kCursorGrey, kCursorGrey, kCursorGrey);
    if (e.lowHz < range) {
        glLineWidth(3.0f);
        glBegin(GL_LINES);
        const float y = kSpectrumBase - 0.015f;  // among the ticks, above their labels
        glVertex3f(static_cast<float>(axis_x(layout, e.lowHz, settings.logAxis)), y, 0.0f);
        glVertex3f(static_cast<float>(axis_x(layout, std::fmin(e.highHz, range), settings.logAxis)), y, 0.0f);
        glEnd();
        glLineWidth(1.0f);
    }
    if (settings.psycho) {
        const float x = overlay_band_x(layout, band, n);
        glBegin(GL_LINES);
        glVertex3f(x, kOverlayBottom, 0.0f);
        glVertex3f(x, kOverlayTop, 0.0f);
        glEnd();
    }

    if (!settings.readout) return;
    char text[kReadoutLines][kReadoutTextSize];
    readout_text(frame, bands, band, text, noise);
    gl_colour(kReadoutColour);  // apart from the white of the curves and labels
    for (int i = 0; i < kReadoutLines - 1; ++i) {
        draw_string(kReadoutX, kReadoutTop - kLineStep * static_cast<float>(i), 0.0f, text[i], kLabelSize);
    }
    // The noise's line stands after the band's, on its row: a fourth row
    // would meet the dB axis's top label, and the window's edge is above.
    if (text[kReadoutLines - 1][0] != '\0') {
        const float x = kReadoutX + text_width(text[0], kLabelSize) + kReadoutGap;
        draw_string(x, kReadoutTop, 0.0f, text[kReadoutLines - 1], kLabelSize);
    }
}
