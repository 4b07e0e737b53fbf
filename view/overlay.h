// The model on screen: the smoothed band curves and entropy of the display
// data (computed by the engine each live frame) and the short-block trace of
// the layers' frames.
#pragma once

#include "analysis/live_analysis.h"
#include "engine/display_data.h"
#include "view/layout.h"
#include "view/settings.h"

// Scene x of the overlay point of band b of `bands` (after the overlay's
// transform: translate 0.5, scale 1.3).
float overlay_band_x(const FrameLayout& layout, int band, int bands);

// Drawing, inside the scene transform, after the spectrum: the short-block
// trace along the left edge (waterfall mode only; a layer whose frame, in
// channel settings.channelShown, the model judged short stands at 0.5), the
// threshold and energy curves display.thr and display.en, one point per
// band, and the perceptual-entropy bar of display.pe (line width 20, back to
// 1 after). Leaves the matrix stack as it found it.
void overlay_draw(const FrameLayout& layout, const ViewSettings& settings, const DisplayData& display,
                  const LiveAnalysis& live);
