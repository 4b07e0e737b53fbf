// The scene of one frame: the waterfall or single spectrum and the time trace.
#pragma once

#include <cstdint>

// Horizontal layout of a frame, derived from g_bandWidth at its start.
struct FrameLayout {
    float x0;        // left edge, -1.5
    float binStep;   // 3 / (g_bandWidth * g_bufferSize)
    float logScale;  // 3 / log10(g_bandWidth * g_bufferSize)
};

FrameLayout frame_layout();

// Ring layer drawn k places back from the write index (k = g_layerDepth is
// the write index itself, drawn farthest back); always in 0 .. 47.
int64_t ring_index(int32_t writeIndex, int64_t k);

// Pushes the scene transform (left pushed until the end of the frame) and
// draws the spectrum, then the overlay or the time trace.
void scene_draw(const FrameLayout& layout, float pe);
