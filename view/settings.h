// The settings of a running view: what the keys change and the drawing
// reads, the window's size and the view's flags. Each member's value here is
// its start-up default, and the only place that default stands (`r` assigns
// View{}). Main thread only.
#pragma once

#include <cstdint>

#include "model/window_type.h"

struct ViewSettings {
    // What `r` restores (bandWidth to bandwidth_default(), which is this
    // value unless the floor of a low rate lies above it).
    struct View {
        float view_z = 0.0f;     // camera elevation, radians
        float rotate_y = 0.0f;   // scene rotation about y, degrees
        float bandWidth = 0.5f;  // displayed fraction of the spectrum (of nyquist_hz())
        float distance = 7.7f;   // camera distance
        float freqGain = 50.0f;  // spectrum gain (linear)
        float timeGain = 5.0f;   // time-trace gain (linear)
    };
    View view;
    // The sampling rate of the sound shown, one of the model's 12: set by main
    // before anything is allocated, fixed afterwards.
    int32_t sampleRate = 44100;
    int32_t width = 800;  // last reshape
    int32_t height = 600;
    double aspect = 1.0;  // width / height of the last reshape with a height above 0
    WindowType windowType = kWindowHann;
    bool waterfall = true;  // true: waterfall, false: single spectrum
    bool logAxis = false;
    bool freeze = false;
    bool psycho = true;          // true: model overlay, false: time trace
    int32_t bandCursor = 0;      // band of the readout, 0 .. bands - 1
    bool readout = true;         // the band readout is shown
    bool saveRequested = false;  // save the frame shown at the end of the next frame
    bool fileMode = false;       // the sound is a recording (corvane FILE), set by main
    int32_t channelShown = 0;    // a stereo file's channel the view shows: 0 left, 1 right

    // Half the rate, the top of the spectrum, in Hz (exact in single
    // precision for every one of the 12 rates).
    float nyquist_hz() const { return static_cast<float>(sampleRate) / 2.0f; }
};
