// The spectrum of a frame, waterfall or single, and the windowed time trace.
#pragma once

#include "engine/display_data.h"
#include "view/layout.h"
#include "view/settings.h"

// Inside the scene transform: pushes the spectrum transform (down to
// kSpectrumBase, x scaled by 1.5, kSpectrumDbTop dB to kSpectrumHeight),
// draws the waterfall or the single spectrum of display's ring over exactly
// the range 0 .. settings.view.bandWidth * nyquist_hz() Hz, values above
// kSpectrumDbTop at the top, and pops. The waterfall draws one vertex per pair of display bins, the
// larger of the two, at the first bin's place; the single spectrum is the
// layer at the write index (a recording's held end: the last one written).
void spectrum_draw(const FrameLayout& layout, const ViewSettings& settings, const DisplayData& display);

// Inside the scene transform: display.timebuff, the windowed newest block
// times settings.view.timeGain, g_bufferSize points over the spectrum's
// width, centred between kOverlayBottom and kOverlayTop and held between them.
void time_trace_draw(const FrameLayout& layout, const ViewSettings& settings, const DisplayData& display);
