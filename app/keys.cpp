// Keyboard and special-key callbacks: every key's effect on the shared
// settings. Main thread; keeps no state of its own.
#include "app/keys.h"

#include <GL/freeglut.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/camera.h"
#include "app/file_playback.h"
#include "app/globals.h"
#include "dsp/window.h"
#include "app/live_analysis.h"
#include "model/window_type.h"

namespace {

constexpr float kBandStepHz = 1000.0f;
constexpr int kBandFloorHz = 4000;

// The floor in whole Hz: 4000, or the top of the spectrum below it.
int band_floor_hz() { return std::min(kBandFloorHz, static_cast<int>(nyquist_hz())); }

constexpr int32_t kMinFrameSkip = 1;
constexpr int32_t kMaxFrameSkip = 5;

constexpr float kRotateStep = 1.25f;      // degrees
constexpr float kElevationStep = 0.025f;  // radians
constexpr float kDistanceStep = 0.05f;

// 1 dB, in double; products and quotients are rounded back to float.
double gain_factor() {
    static const double factor = std::pow(10.0, 0.05);
    return factor;
}

// The display window (g_windowSize points), the time window (half as many)
// and the model's windows, all of one family.
void set_window(WindowType type) {
    const uint64_t timeSize = g_windowSize / 2;
    switch (type) {
    case kWindowHann:
        hanning(g_window, g_windowSize);
        hanning(g_timewindow, timeSize);
        break;
    case kWindowHamming:
        hamming(g_window, g_windowSize);
        hamming(g_timewindow, timeSize);
        break;
    case kWindowBlackman:
        blackman(g_window, g_windowSize);
        blackman(g_timewindow, timeSize);
        break;
    case kWindowRectangular:
        for (uint64_t i = 0; i < g_windowSize; ++i) g_window[i] = 1.0f;
        for (uint64_t i = 0; i < timeSize; ++i) g_timewindow[i] = 1.0f;
        break;
    }
    FilePlayback* playback = file_playback_active();
    if (playback != nullptr && type != g_settings.windowType) playback->window_changed();
    g_settings.windowType = type;
    live_analysis_set_window(type);
}

// The band cursor, kept inside the bands in use (band 0 before start-up).
void move_band_cursor(int32_t delta) {
    const int32_t last = std::max(static_cast<int32_t>(live_bands().size()) - 1, 0);
    g_settings.bandCursor = std::clamp(g_settings.bandCursor + delta, 0, last);
}

void reset_view() {
    g_settings.view = ViewSettings::View{};
    g_settings.view.bandWidth = bandwidth_default();
    g_shared.frameSkip.store(kDefaultFrameSkip, std::memory_order_relaxed);
}

void change_frame_skip(int32_t delta) {
    int32_t skip = g_shared.frameSkip.load(std::memory_order_relaxed) + delta;
    if (skip > kMaxFrameSkip) skip = kMaxFrameSkip;
    if (skip < kMinFrameSkip) skip = kMinFrameSkip;
    g_shared.frameSkip.store(skip, std::memory_order_relaxed);
}

// The transport keys of a recording; nothing in the live program, nor for
// any other key.
void transport_key(unsigned char key) {
    FilePlayback* playback = file_playback_active();
    if (playback == nullptr) return;
    // One line per key.
    // clang-format off
    switch (key) {
    case ' ': playback->toggle_pause(); break;
    case '<': playback->step(-1); break;
    case '>': playback->step(+1); break;
    case 'b': case 'B': playback->seek_by(-FilePlayback::kSeekSeconds); break;
    case 'g': case 'G': playback->seek_by(+FilePlayback::kSeekSeconds); break;
    case 'o': case 'O': playback->toggle_loop(); break;
    default: break;
    }
    // clang-format on
}

}  // namespace

float bandwidth_step() { return kBandStepHz / nyquist_hz(); }

float bandwidth_floor() { return static_cast<float>(band_floor_hz()) / nyquist_hz(); }

float bandwidth_default() { return std::max(ViewSettings::View{}.bandWidth, bandwidth_floor()); }

void key_apply(unsigned char key) {
    // One line per key.
    // clang-format off
    switch (key) {
    case 'r': case 'R': reset_view(); break;
    case 'w': case 'W': g_settings.waterfall = !g_settings.waterfall; break;
    case 'l': case 'L': g_settings.logAxis = !g_settings.logAxis; break;
    case 'f': case 'F': g_settings.freeze = !g_settings.freeze; break;
    case 'p': g_settings.psycho = !g_settings.psycho; break;
    case '-': change_frame_skip(+1); break;
    case '+': change_frame_skip(-1); break;
    case 'n': case 'N': set_window(kWindowHann); break;
    case 'm': case 'M': set_window(kWindowHamming); break;
    case 'k': case 'K': set_window(kWindowBlackman); break;
    case 'c': case 'C': set_window(kWindowRectangular); break;
    case ',': move_band_cursor(-1); break;
    case '.': move_band_cursor(+1); break;
    case 'i': case 'I': g_settings.readout = !g_settings.readout; break;
    case 's': case 'S': g_settings.saveRequested = true; break;
    case 'x': case 'X':
        if (live_channels() == 2) g_settings.channelShown = 1 - g_settings.channelShown;
        break;
    case '[':
        g_settings.view.bandWidth = g_settings.view.bandWidth - bandwidth_step();
        if (static_cast<int>(nyquist_hz() * g_settings.view.bandWidth) < band_floor_hz()) {
            g_settings.view.bandWidth = bandwidth_floor();
        }
        break;
    case ']':
        g_settings.view.bandWidth = g_settings.view.bandWidth + bandwidth_step();
        if (g_settings.view.bandWidth > 1.0f) {
            g_settings.view.bandWidth = 1.0f;
        }
        break;
    case '1':
        g_settings.view.freqGain = static_cast<float>(g_settings.view.freqGain * gain_factor());
        g_settings.view.timeGain = static_cast<float>(g_settings.view.timeGain * gain_factor());
        break;
    case '2':
        g_settings.view.freqGain = static_cast<float>(g_settings.view.freqGain / gain_factor());
        g_settings.view.timeGain = static_cast<float>(g_settings.view.timeGain / gain_factor());
        break;
    default:
        transport_key(key);
        break;
    }
    // clang-format on
}

void special_apply(int key) {
    // One line per key.
    // clang-format off
    switch (key) {
    case GLUT_KEY_LEFT: g_settings.view.rotate_y = g_settings.view.rotate_y + kRotateStep; break;
    case GLUT_KEY_RIGHT: g_settings.view.rotate_y = g_settings.view.rotate_y - kRotateStep; break;
    case GLUT_KEY_UP: g_settings.view.view_z = g_settings.view.view_z + kElevationStep; break;
    case GLUT_KEY_DOWN: g_settings.view.view_z = g_settings.view.view_z - kElevationStep; break;
    case GLUT_KEY_PAGE_UP: g_settings.view.distance = g_settings.view.distance - kDistanceStep; break;
    case GLUT_KEY_PAGE_DOWN: g_settings.view.distance = g_settings.view.distance + kDistanceStep; break;
    case GLUT_KEY_HOME:
        if (FilePlayback* playback = file_playback_active()) playback->seek_to(0);
        break;
    default: break;
    }
    // clang-format on
}

void keyboardFunc(unsigned char key, int /*x*/, int /*y*/) {
    if (key == 'q' || key == 'Q') {
        std::exit(1);
    }
    key_apply(key);
    reshapeFunc(g_settings.width, g_settings.height);
    glutPostRedisplay();
}

void specialFunc(int key, int /*x*/, int /*y*/) {
    special_apply(key);
    reshapeFunc(g_settings.width, g_settings.height);
    glutPostRedisplay();
}
