// Layout of a frame: what the spectrum, the axes, the overlay and the text
// share about where things stand.
#pragma once

#include <cstdint>

#include "view/settings.h"

// Where things stand vertically, scene y on the front plane (z = 0 inside the
// scene transform). At the default camera (distance 7.7, 45 degrees, 600
// pixels high) a scene unit there is 154 pixels, so labels of kLabelSize have
// capitals and digits 10.8 pixels high.
constexpr float kLabelSize = 0.7f;  // draw_string size of every label
constexpr float kLineStep = 0.14f;  // between the baselines of two rows of labels
// The spectrum: its 0 dB line and the height of kSpectrumDbTop, above which
// values are drawn at the top. The back layer (z = -9.4) stands at a third of
// its size towards the default camera's horizon (y = 0), so the highest point
// any layer reaches, (kSpectrumBase + kSpectrumHeight) / 3 = -0.1, stays under
// the overlay's band labels (down to -0.045).
constexpr float kSpectrumBase = -1.45f;
constexpr float kSpectrumHeight = 1.15f;
// The layer's 20 log10(1 + gain |X|) at kSpectrumHeight: a full-scale sine
// (|X| 0.25 with the Hann window) reads 22.6 dB at the default gain of 50, a
// full-scale square's fundamental 24.4 dB, full-scale DC 28.3 dB.
constexpr double kSpectrumDbTop = 30.0;
// The overlay's plot: its bottom and top edge (kOverlayDbLow and
// kOverlayDbHigh, view/overlay.h). The readout above it ends at 1.5.
constexpr float kOverlayBottom = 0.22f;
constexpr float kOverlayTop = 1.4f;

// The PE label's left edge in the band numbers' row (status label 6): the
// band numbers end short of it.
constexpr float kPeLabelX = 0.62f;

// Horizontal layout, derived from settings.view.bandWidth at the start of a
// frame.
struct FrameLayout {
    float x0;        // left edge, -1.5
    float binStep;   // 3 / (bandWidth * g_bufferSize)
    float logScale;  // 3 / log10(bandWidth * g_bufferSize)
    double binHz;    // display_bin_hz of the rate shown
};

FrameLayout frame_layout(const ViewSettings& settings);

// Hz between display bins: bin i of the 4096-point transform at
// i * sampleRate / 4096 (about 10.77 Hz at 44 100 Hz).
double display_bin_hz(int sampleRate);

// x, before the spectrum transform's scale, of display bin position `bin`
// (fractional allowed) on the linear or log axis.
double bin_x(const FrameLayout& layout, double bin, bool logAxis);
