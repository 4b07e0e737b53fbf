// The row of status labels: their texts, formatted without GL, and their
// drawing with GLUT's stroke font.
#pragma once

#include <cstdint>

#include "view/settings.h"

class FilePlayback;

constexpr int kStatusLabels = 9;     // labels 1 .. 9, drawn in that order
constexpr int kStatusTextSize = 80;  // room for every label; longer output is cut

// What the labels show, read at the status step of a frame.
struct StatusState {
    float bandWidth;             // settings.view.bandWidth, fraction of nyquistHz
    float freqGain;              // settings.view.freqGain, linear; 50 is 0 dB
    bool logAxis;                // settings.logAxis
    WindowType windowType;       // settings.windowType
    bool freeze;                 // settings.freeze: the frame-rate label shows 0
    bool psycho;                 // settings.psycho: labels 6 and 7 are shown
    int fps;                     // this frame's frame-rate estimate
    float pe;                    // the perceptual entropy of the frame shown (the bar's and the readout's)
    float nyquistHz = 22050.0f;  // settings.nyquist_hz(), the top of the spectrum
    int channels = 1;            // channels of the sound: 2 for a stereo recording
    int channelShown = 0;        // settings.channelShown: label 8 names it when channels is 2
    // A recording's position, label 9 (shown when recording is true).
    bool recording = false;
    bool paused = false;
    bool ended = false;
    bool loops = false;
    bool seeking = false;  // a step or seek under way: label 9 shows its progress and its frame
    int seekPercent = 0;   // how far, 0 .. 99
    int64_t frame = 0;     // the frame shown
    int64_t frames = -1;   // the file's frames, -1 unknown
    double time = 0.0;     // the frame's start, seconds
    double length = -1.0;  // the file's length, seconds, -1 unknown
    // A reference pair (corvane --reference): label 8 says what is heard.
    bool pair = false;
    bool hearingReference = false;
};

// The settings as they stand now, the channels analysed and a recording's
// position (playback: nullptr for the live sound), with this frame's
// estimate and entropy.
StatusState status_state(const ViewSettings& settings, int channels, const FilePlayback* playback, int fps, float pe);

// Writes the text of label 1 .. 9 for state into out. Returns false, with out
// empty, for a label that is not shown: 6 and 7 with the overlay off, 8 for
// a sound of one channel that is not a reference pair, 9 for the live sound, any number outside 1 .. 9,
// label 5 for a window type outside 0 .. 3. Label 8: "Channel: left" or
// "Channel: right", for a pair followed by (or, mono, only) "Hearing: test"
// or "Hearing: reference" ("Channel: left  Hearing: test"). Label 9: "Playing", "Paused" or "End", the frame's time
// and the length (m:ss.ss, h:mm:ss.ss from an hour), the frame and the
// frames, and "loop" when on: "Paused 0:12.35 / 3:25.01  frame 265 / 4415";
// during a long step or seek, its progress and the frame it goes to:
// "Seeking 42 %  0:12.35 / 3:25.01  frame 265 / 4415".
bool status_label(int label, const StatusState& state, char (&out)[kStatusTextSize]);

// Gain in dB for the gain label: 20 log10(freqGain / 50) in double, rounded
// half away from zero.
int status_gain_db(float freqGain);

// The rate at which the picture changes: the frames that drew a new layer
// (a new spectrum, not the last one again) within the last kWindowMs.
struct FrameClock {
    static constexpr int kWindowMs = 2000;
    static constexpr int kKept = 256;  // the newest changes kept; at 128 a second, the whole window
    int times[kKept] = {};             // elapsed ms of the changes, a ring
    int next = 0;                      // where the next change goes
    int kept = 0;                      // changes in the ring, up to kKept
};
// now: glutGet(GLUT_ELAPSED_TIME) of this frame, in ms; changed: the frame
// drew a new layer. Returns the changes per second over the window ending
// at now: with k >= 2 changes in (now - kWindowMs, now], the first at t1 and
// the last at tk, (k - 1) * 1000 / max(1, tk - t1) rounded to the nearest
// whole number; 0 with fewer than two, so a still picture reads 0 within
// kWindowMs.
int status_frame_rate(FrameClock& clock, int now, bool changed);

// Draws text at (x, y, z) in the current model-view frame, scaled uniformly
// by 0.001 * size, with GLUT_STROKE_ROMAN. Leaves the matrix as it found it.
void draw_string(float x, float y, float z, const char* text, float size);
// The advance of text drawn with draw_string at `size`, in the units of the
// model-view frame.
float text_width(const char* text, float size);

// Draws the labels of state inside the scene transform.
void status_draw(const StatusState& state);
