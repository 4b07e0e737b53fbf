// The colours of the view, one place for each, so that the legend names the
// colours the curves are drawn in. Main thread; GL.
#pragma once

#include <GL/gl.h>

struct Colour {
    float r, g, b;
};

inline void gl_colour(const Colour& c) { glColor3f(c.r, c.g, c.b); }

constexpr Colour kEnergyColour{1.0f, 1.0f, 1.0f};     // band energy curve
constexpr Colour kThresholdColour{1.0f, 0.5f, 0.5f};  // masking threshold curve
constexpr Colour kExceededColour{1.0f, 0.6f, 0.0f};   // energy above threshold: the SMR stroke
constexpr Colour kTraceColour{0.5f, 0.5f, 1.0f};      // short-block trace at the front
constexpr Colour kPeColour{1.0f, 1.0f, 0.5f};         // perceptual-entropy bar
constexpr Colour kAxisColour{0.7f, 0.7f, 0.7f};       // axes, ticks and their labels
constexpr Colour kReadoutColour{0.8f, 0.9f, 1.0f};    // the band readout
// Kept for the coded file's noise curve: nothing else is drawn in it, and the
// legend keeps the row after the threshold for it.
constexpr Colour kNoiseColour{0.0f, 0.8f, 0.8f};
