// Horizontal layout of a frame and the ring's age order: what the spectrum,
// the axis and the overlay share about where things stand.
#pragma once

#include <cstdint>

// Derived from g_settings.view.bandWidth at the start of a frame.
struct FrameLayout {
    float x0;        // left edge, -1.5
    float binStep;   // 3 / (g_settings.view.bandWidth * g_bufferSize)
    float logScale;  // 3 / log10(g_settings.view.bandWidth * g_bufferSize)
};

FrameLayout frame_layout();

// Ring layer drawn k places back from the write index (k = g_layerDepth is
// the write index itself, drawn farthest back); always in 0 .. 47.
int64_t ring_index(int32_t writeIndex, int64_t k);

// Hz between display bins: bin i of the 4096-point transform at
// i * g_sampleRate / 4096 (about 10.77 Hz at 44 100 Hz).
double display_bin_hz();

// x, before the spectrum transform's scale, of display bin position `bin`
// (fractional allowed) on the linear or log axis.
double bin_x(const FrameLayout& layout, double bin, bool logAxis);
