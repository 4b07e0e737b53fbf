// Keyboard and special-key callbacks: every key's effect on the shared
// settings. Main thread; keeps no state of its own.
#include "app/keys.h"

#include <GL/freeglut.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/camera.h"
#include "app/globals.h"
#include "dsp/window.h"
#include "app/live_analysis.h"
#include "model/window_type.h"

namespace {

constexpr float kBandStepHz = 1000.0f;
constexpr int kBandFloorHz = 4000;
constexpr float kBandDefault = 0.5f;

// The floor in whole Hz: 4000, or the top of the spectrum below it.
int band_floor_hz() { return std::min(kBandFloorHz, static_cast<int>(nyquist_hz())); }

constexpr int32_t kMinFrameSkip = 1;
constexpr int32_t kMaxFrameSkip = 5;

constexpr float kRotateStep = 1.25f;     // degrees
constexpr float kElevationStep = 0.025f; // radians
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
    g_windowType = type;
    live_analysis_set_window(type);
}

// The band cursor, kept inside the bands in use (band 0 before start-up).
void move_band_cursor(int32_t delta) {
    const int32_t last = std::max(static_cast<int32_t>(live_bands().size()) - 1, 0);
    g_bandCursor = std::clamp(g_bandCursor + delta, 0, last);
}

void reset_view() {
    g_view_z = 0.0f;
    g_rotate_y = 0.0f;
    g_bandWidth = bandwidth_default();
    g_distance = 7.7f;
    g_frameSkip.store(1, std::memory_order_relaxed);
    g_freqGain = 50.0f;
    g_timeGain = 5.0f;
}

void change_frame_skip(int32_t delta) {
    int32_t skip = g_frameSkip.load(std::memory_order_relaxed) + delta;
    if (skip > kMaxFrameSkip) skip = kMaxFrameSkip;
    if (skip < kMinFrameSkip) skip = kMinFrameSkip;
    g_frameSkip.store(skip, std::memory_order_relaxed);
}

}  // namespace

float bandwidth_step() { return kBandStepHz / nyquist_hz(); }

float bandwidth_floor() { return static_cast<float>(band_floor_hz()) / nyquist_hz(); }

float bandwidth_default() { return std::max(kBandDefault, bandwidth_floor()); }

void key_apply(unsigned char key) {
    switch (key) {
    case 'r': case 'R': reset_view(); break;
    case 'w': case 'W': g_waterfall = !g_waterfall; break;
    case 'l': case 'L': g_logAxis = !g_logAxis; break;
    case 'f': case 'F': g_freeze = !g_freeze; break;
    case 'p': g_psycho = !g_psycho; break;
    case '-': change_frame_skip(+1); break;
    case '+': change_frame_skip(-1); break;
    case 'n': case 'N': set_window(kWindowHann); break;
    case 'm': case 'M': set_window(kWindowHamming); break;
    case 'k': case 'K': set_window(kWindowBlackman); break;
    case 'c': case 'C': set_window(kWindowRectangular); break;
    case ',': move_band_cursor(-1); break;
    case '.': move_band_cursor(+1); break;
    case 'i': case 'I': g_readout = !g_readout; break;
    case 's': case 'S': g_saveRequested = true; break;
    case 'x': case 'X':
        if (live_channels() == 2) g_channelShown = 1 - g_channelShown;
        break;
    case '[':
        g_bandWidth = g_bandWidth - bandwidth_step();
        if (static_cast<int>(nyquist_hz() * g_bandWidth) < band_floor_hz()) {
            g_bandWidth = bandwidth_floor();
        }
        break;
    case ']':
        g_bandWidth = g_bandWidth + bandwidth_step();
        if (g_bandWidth > 1.0f) {
            g_bandWidth = 1.0f;
        }
        break;
    case '1':
        g_freqGain = static_cast<float>(g_freqGain * gain_factor());
        g_timeGain = static_cast<float>(g_timeGain * gain_factor());
        break;
    case '2':
        g_freqGain = static_cast<float>(g_freqGain / gain_factor());
        g_timeGain = static_cast<float>(g_timeGain / gain_factor());
        break;
    default:
        break;
    }
}

void special_apply(int key) {
    switch (key) {
    case GLUT_KEY_LEFT: g_rotate_y = g_rotate_y + kRotateStep; break;
    case GLUT_KEY_RIGHT: g_rotate_y = g_rotate_y - kRotateStep; break;
    case GLUT_KEY_UP: g_view_z = g_view_z + kElevationStep; break;
    case GLUT_KEY_DOWN: g_view_z = g_view_z - kElevationStep; break;
    case GLUT_KEY_PAGE_UP: g_distance = g_distance - kDistanceStep; break;
    case GLUT_KEY_PAGE_DOWN: g_distance = g_distance + kDistanceStep; break;
    default: break;
    }
}

void keyboardFunc(unsigned char key, int /*x*/, int /*y*/) {
    if (key == 'q' || key == 'Q') {
        std::exit(1);
    }
    key_apply(key);
    reshapeFunc(g_width, g_height);
    glutPostRedisplay();
}

void specialFunc(int key, int /*x*/, int /*y*/) {
    special_apply(key);
    reshapeFunc(g_width, g_height);
    glutPostRedisplay();
}
