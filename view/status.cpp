// The row of status labels: bandwidth, frame rate, gain, axis, window and,
// with the overlay, the entropy and the curve caption.
#include "view/status.h"

#include <GL/freeglut.h>
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <string>

#include "engine/file_playback.h"
#include "model/window_type.h"
#include "view/layout.h"

namespace {

constexpr float kGainReference = 50.0f;  // settings.view.freqGain shown as 0 dB

struct LabelPlace {
    float x, y;   // scene units, z = 0
    float size;   // draw_string size
    bool colour;  // the colour below is set before this label and carries over
    float r, g, b;
};

// Rows of the status text under the frequency axis's labels (which end at
// -1.59), the lower one kLineStep above the window's bottom edge (-1.95).
constexpr float kRowA = -1.73f;
constexpr float kRowB = kRowA - 0.15f;
// The overlay's caption and entropy stand on the first row of the band
// labels (view/axis.cpp).
constexpr float kBandRow = kOverlayBottom - 0.11f;

// Indexed by label - 1. The columns hold the widest text of each label at
// kLabelSize ("Gain boost: -10 dB", "X-Axis: Linear scale", "Window:
// Rectangular", "Estimated FPS: 100 fps") apart, in the 800-pixel window's
// 5.2 scene units.
constexpr LabelPlace kPlaces[kStatusLabels] = {
    {1.9f, kRowA, kLabelSize, true, 1.0f, 1.0f, 1.0f},      {1.35f, kRowB, kLabelSize, true, 1.0f, 1.0f, 0.5f},
    {-2.5f, kRowB, kLabelSize, false, 0.0f, 0.0f, 0.0f},    {-1.45f, kRowB, kLabelSize, false, 0.0f, 0.0f, 0.0f},
    {-0.4f, kRowB, kLabelSize, false, 0.0f, 0.0f, 0.0f},    {kPeLabelX, kBandRow, kLabelSize, true, 1.0f, 1.0f, 1.0f},
    {-2.5f, kBandRow, kLabelSize, false, 0.0f, 0.0f, 0.0f}, {-2.5f, kRowA, kLabelSize, true, 1.0f, 1.0f, 0.5f},
    {-1.75f, kRowA, kLabelSize, true, 1.0f, 1.0f, 0.5f},
};

// Seconds as m:ss.ss, or h:mm:ss.ss from an hour on; "?" when unknown.
std::string clock_text(double seconds) {
    if (seconds < 0.0) return "?";
    const long long centis = std::llround(seconds * 100.0);
    const long long h = centis / 360000, m = centis / 6000 % 60, cs = centis % 6000;
    char text[32];
    if (h > 0)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%02lld", h, m, cs / 100, cs % 100);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld.%02lld", m, cs / 100, cs % 100);
    return text;
}

}  // namespace

StatusState status_state(const ViewSettings& settings, int channels, const FilePlayback* playback, int fps, float pe) {
    StatusState state{settings.view.bandWidth,
                      settings.view.freqGain,
                      settings.logAxis,
                      settings.windowType,
                      settings.freeze,
                      settings.psycho,
                      fps,
                      pe,
                      settings.nyquist_hz(),
                      channels,
                      settings.channelShown};
    if (playback != nullptr) {
        state.recording = true;
        state.paused = playback->paused();
        state.ended = playback->ended();
        state.loops = playback->loops();
        state.seeking = playback->seeking();
        // Truncated: 100 % only once done.
        state.seekPercent = std::min(99, static_cast<int>(100.0 * playback->seek_progress()));
        state.frame = state.seeking ? playback->seek_frame() : playback->shown_frame();
        state.frames = playback->frames();
        state.time = static_cast<double>(state.frame * g_bufferSize) / settings.sampleRate;
        state.length = playback->length_seconds();
        state.pair = playback->pair();
        state.hearingReference = playback->hearing_reference();
    }
    return state;
}

int status_gain_db(float freqGain) {
    const double d = 20.0 * std::log10(static_cast<double>(freqGain) / kGainReference);
    return freqGain >= kGainReference ? static_cast<int>(d + 0.5) : static_cast<int>(d - 0.5);
}

bool status_label(int label, const StatusState& state, char (&out)[kStatusTextSize]) {
    out[0] = '\0';
    switch (label) {
    case 1:
        // The range to the nearest Hz, then whole kHz: the keys' steps of
        // 1000 Hz, summed in single precision, drift by a fraction of a Hz
        // below a whole kHz at some rates (48 000 Hz: 11 999.9 after one `[`).
        std::snprintf(out, kStatusTextSize, "BW: %d kHz",
                      static_cast<int>(std::lround(state.bandWidth * state.nyquistHz) / 1000));
        return true;
    case 2: std::snprintf(out, kStatusTextSize, "Estimated FPS: %2d fps", state.freeze ? 0 : state.fps); return true;
    case 3: std::snprintf(out, kStatusTextSize, "Gain boost: % d dB", status_gain_db(state.freqGain)); return true;
    case 4:
        std::snprintf(out, kStatusTextSize, "%s", state.logAxis ? "X-Axis: Log scale" : "X-Axis: Linear scale");
        return true;
    case 5:
        if (!is_window_type(state.windowType)) return false;
        std::snprintf(out, kStatusTextSize, "Window: %s", kWindowNames[state.windowType].status);
        return true;
    case 6:
        if (!state.psycho) return false;
        std::snprintf(out, kStatusTextSize, "PE: %6.2f", static_cast<double>(state.pe));
        return true;
    case 7:
        if (!state.psycho) return false;
        std::snprintf(out, kStatusTextSize, "%s", "scalefactor band");
        return true;
    case 8:
        if (state.channels != 2 && !state.pair) return false;
        if (!state.pair)
            std::snprintf(out, kStatusTextSize, "Channel: %s", state.channelShown == 0 ? "left" : "right");
        else if (state.channels != 2)
            std::snprintf(out, kStatusTextSize, "Hearing: %s", state.hearingReference ? "reference" : "test");
        else
            std::snprintf(out, kStatusTextSize, "Channel: %s  Hearing: %s", state.channelShown == 0 ? "left" : "right",
                          state.hearingReference ? "reference" : "test");
        return true;
    case 9: {
        if (!state.recording) return false;
        const std::string what = state.seeking  ? "Seeking " + std::to_string(state.seekPercent) + " % "
                                 : state.paused ? "Paused"
                                 : state.ended  ? "End"
                                                : "Playing";
        const std::string frames = state.frames < 0 ? "?" : std::to_string(state.frames);
        std::snprintf(out, kStatusTextSize, "%s %s / %s  frame %lld / %s%s", what.c_str(),
                      clock_text(state.time).c_str(), clock_text(state.length).c_str(),
                      static_cast<long long>(state.frame), frames.c_str(), state.loops ? "  loop" : "");
        return true;
    }
    default: return false;
    }
}

int status_frame_rate(FrameClock& clock, int now, bool changed) {
    if (changed) {
        clock.times[clock.next] = now;
        clock.next = (clock.next + 1) % FrameClock::kKept;
        clock.kept = std::min(clock.kept + 1, FrameClock::kKept);
    }
    // From the newest back while inside the window.
    int k = 0, first = now, last = now;
    for (int i = 0; i < clock.kept; ++i) {
        const int t = clock.times[(clock.next - 1 - i + FrameClock::kKept) % FrameClock::kKept];
        if (now - t >= FrameClock::kWindowMs) break;
        if (k == 0) last = t;
        first = t;
        ++k;
    }
    if (k < 2) return 0;
    return static_cast<int>(std::lround(1000.0 * (k - 1) / std::max(1, last - first)));
}

void draw_string(float x, float y, float z, const char* text, float size) {
    const size_t length = std::strlen(text);
    glPushMatrix();
    glTranslatef(x, y, z);
    const float s = 0.001f * size;
    glScalef(s, s, s);
    for (size_t i = 0; i < length; ++i) {
        glutStrokeCharacter(GLUT_STROKE_ROMAN, static_cast<unsigned char>(text[i]));
    }
    glPopMatrix();
}

float text_width(const char* text, float size) {
    return static_cast<float>(glutStrokeLength(GLUT_STROKE_ROMAN, reinterpret_cast<const unsigned char*>(text))) *
           0.001f * size;
}

void status_draw(const StatusState& state) {
    char text[kStatusTextSize];
    for (int label = 1; label <= kStatusLabels; ++label) {
        if (!status_label(label, state, text)) continue;
        const LabelPlace& place = kPlaces[label - 1];
        if (place.colour) glColor3f(place.r, place.g, place.b);
        draw_string(place.x, place.y, 0.0f, text, place.size);
    }
}
