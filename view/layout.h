// Horizontal layout of a frame: what the spectrum, the axis and the overlay
// share about where things stand.
#pragma once

#include <cstdint>

#include "view/settings.h"

// Derived from settings.view.bandWidth at the start of a frame.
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
