// The band readout and the band cursor: text from the frame shown, pointer
// picking through the scene transform kept from the last frame.
#include "view/readout.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>
#include <cstdio>

#include "analysis/band_db.h"
#include "app/globals.h"
#include "app/live_analysis.h"
#include "view/axis.h"
#include "view/frame.h"
#include "view/overlay.h"
#include "view/status.h"

namespace {

const char* const kBlockTypeNames[] = {"normal", "start", "short", "stop"};

constexpr double kOverlayFloor = 0.1;  // scene y from which the pointer picks overlay points
constexpr float kCursorGrey = 0.6f;

// The scene transform of the last frame drawn, for the pointer.
struct SceneView {
    bool known = false;
    GLdouble modelview[16];
    GLdouble projection[16];
    GLint viewport[4];
    FrameLayout layout;
};
SceneView s_view;

}  // namespace

int64_t readout_layer() { return g_settings.freeze || frame_held() ? ring_index(g_buffwptr, 1) : g_buffwptr; }

void readout_text(const FrameResult* frame, const std::vector<BandEdges>& bands, int band,
                  char (&out)[kReadoutLines][kReadoutTextSize]) {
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
}

int band_at_scene_point(const FrameLayout& layout, const std::vector<BandEdges>& bands, double x, double y) {
    const int n = static_cast<int>(bands.size());
    if (n == 0) return -1;
    if (g_settings.psycho && y >= kOverlayFloor) {
        const double first = overlay_band_x(layout, 0, n);
        const double step = overlay_band_x(layout, 1, n) - first;
        const long b = std::lround((x - first) / step);
        return b >= 0 && b < n ? static_cast<int>(b) : -1;
    }
    const double local = x / 1.5;  // the spectrum transform's scale
    const double bin = g_settings.logAxis ? std::pow(10.0, (local - layout.x0) / layout.logScale) - 1.0
                                          : (local - layout.x0) / layout.binStep;
    const double hz = bin * display_bin_hz();
    if (hz < 0.0 || hz >= static_cast<double>(g_settings.view.bandWidth) * nyquist_hz()) return -1;
    for (int b = 0; b < n; ++b) {
        if (hz < bands[static_cast<size_t>(b)].highHz) return b;
    }
    return -1;
}

void readout_note_scene(const FrameLayout& layout) {
    glGetDoublev(GL_MODELVIEW_MATRIX, s_view.modelview);
    glGetDoublev(GL_PROJECTION_MATRIX, s_view.projection);
    glGetIntegerv(GL_VIEWPORT, s_view.viewport);
    s_view.layout = layout;
    s_view.known = true;
}

void band_cursor_pointer(int x, int y) {
    if (!s_view.known) return;
    // The pointer's ray through the near and far planes, in scene units,
    // meets the front plane z = 0.
    const double wx = x;
    const double wy = s_view.viewport[3] - 1 - y;
    double n[3], f[3];
    if (gluUnProject(wx, wy, 0.0, s_view.modelview, s_view.projection, s_view.viewport, &n[0], &n[1], &n[2]) !=
            GL_TRUE ||
        gluUnProject(wx, wy, 1.0, s_view.modelview, s_view.projection, s_view.viewport, &f[0], &f[1], &f[2]) != GL_TRUE)
        return;
    if (f[2] == n[2]) return;
    const double t = -n[2] / (f[2] - n[2]);
    const int band =
        band_at_scene_point(s_view.layout, live_bands(), n[0] + t * (f[0] - n[0]), n[1] + t * (f[1] - n[1]));
    if (band >= 0) g_settings.bandCursor = band;
}

void readout_draw(const FrameLayout& layout) {
    const std::vector<BandEdges>& bands = live_bands();
    const int n = static_cast<int>(bands.size());
    if (n == 0) return;
    const int band = g_settings.bandCursor < n ? g_settings.bandCursor : n - 1;
    const BandEdges& e = bands[static_cast<size_t>(band)];

    // The band's range on the frequency axis, as far as it is shown.
    const double range = static_cast<double>(g_settings.view.bandWidth) * nyquist_hz();
    glColor3f(kCursorGrey, kCursorGrey, kCursorGrey);
    if (e.lowHz < range) {
        glLineWidth(3.0f);
        glBegin(GL_LINES);
        glVertex3f(static_cast<float>(axis_x(layout, e.lowHz, g_settings.logAxis)), -1.52f, 0.0f);
        glVertex3f(static_cast<float>(axis_x(layout, std::fmin(e.highHz, range), g_settings.logAxis)), -1.52f, 0.0f);
        glEnd();
        glLineWidth(1.0f);
    }
    if (g_settings.psycho) {
        const float x = overlay_band_x(layout, band, n);
        glBegin(GL_LINES);
        glVertex3f(x, 0.2f, 0.0f);
        glVertex3f(x, 1.2f, 0.0f);
        glEnd();
    }

    if (!g_settings.readout) return;
    char text[kReadoutLines][kReadoutTextSize];
    readout_text(live_layer_frame(readout_layer()), bands, band, text);
    glColor3f(0.8f, 0.9f, 1.0f);  // apart from the white of the curves and labels
    for (int i = 0; i < kReadoutLines; ++i) {
        draw_string(-2.3f, 1.55f - 0.1f * static_cast<float>(i), 0.0f, text[i], 0.45f);
    }
}
