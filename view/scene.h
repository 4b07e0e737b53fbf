// The scene of one frame: the waterfall or single spectrum and the time trace.
#pragma once

// Horizontal layout of a frame, derived from g_bandWidth at its start.
struct FrameLayout {
    float x0;        // left edge, -1.5
    float binStep;   // 3 / (g_bandWidth * g_bufferSize)
    float logScale;  // 3 / log10(g_bandWidth * g_bufferSize)
};

FrameLayout frame_layout();

// Pushes the scene transform (left pushed until the end of the frame) and
// draws the spectrum, then the overlay or the time trace.
void scene_draw(const FrameLayout& layout, float pe);
