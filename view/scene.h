// The spectrum of a frame, waterfall or single, and the windowed time trace.
#pragma once

#include "view/layout.h"

// Inside the scene transform: pushes the spectrum transform (down 1.5, x
// scaled by 1.5), draws the waterfall or the single spectrum over exactly the
// range 0 .. g_settings.view.bandWidth * nyquist_hz() Hz, and pops. The waterfall draws one vertex
// per pair of display bins, the larger of the two, at the first bin's place.
void spectrum_draw(const FrameLayout& layout);

// Inside the scene transform: the windowed newest block (refreshed unless
// frozen), g_bufferSize points over the spectrum's width.
void time_trace_draw(const FrameLayout& layout);
