// The model on screen, in the model's own decibels: the energy and masking
// threshold of each band of the frame shown (display data computed by the
// engine each frame) on a dB axis, the perceptual-entropy bar on its own
// axis, the legend, and the short-block trace of the layers' frames.
#pragma once

#include <string>
#include <vector>

#include "analysis/live_analysis.h"
#include "engine/display_data.h"
#include "view/layout.h"
#include "view/settings.h"

// The overlay's dB range, kOverlayBottom to kOverlayTop, on the readout's
// scale (analysis/band_db.h). Measured with corvane-analyse --hop 2048 at
// 44 100 Hz: the threshold in quiet of silence is -17.2 dB at its lowest,
// so -20 holds every threshold, and an energy below it lies under the
// threshold in quiet of every band; full scale gives a sine's band 55.9 dB,
// a square wave's 58.0, white noise's at most 45 to 50, and the largest any
// signal within full scale reaches, DC under the rectangular window,
// 66.2 dB; 80 leaves room above it. Silence's energy (-200 dB) and anything
// else outside stands at an edge, marked.
constexpr float kOverlayDbLow = -20.0f;
constexpr float kOverlayDbHigh = 80.0f;
constexpr float kOverlayDbTick = 10.0f;   // a tick every 10 dB
constexpr float kOverlayDbLabel = 20.0f;  // a label every 20 dB
// The entropy bar's range, on the same height: full-scale noise is about
// 700, a square wave 900, bursts of noise in short blocks up to 2300.
constexpr float kOverlayPeHigh = 2500.0f;
constexpr float kOverlayPeTick = 500.0f;  // a tick and a label every 500

// Scene x of the dB axis, of the entropy bar's middle and of its axis.
constexpr float kOverlayDbAxisX = -1.52f;
constexpr float kPeBarX = 1.05f;
constexpr float kPeAxisX = 1.14f;

// A value's place on one of the overlay's axes: y, scene units, held between
// kOverlayBottom and kOverlayTop; clipped -1 for a value below the range
// (or NaN), 1 above it, 0 inside.
struct OverlayPoint {
    float y;
    int clipped;
};
OverlayPoint overlay_db_point(float db);
OverlayPoint overlay_pe_point(float pe);

// One tick of an axis: its value, its scene y and its label ("" for none).
struct OverlayTick {
    float value;
    float y;
    std::string label;
};
// The dB axis: every 10 dB from -20 to 80, labelled every 20 dB, the top one
// with the unit ("80 dB").
std::vector<OverlayTick> overlay_db_ticks();
// The entropy axis: 0 to 2500 every 500, each labelled.
std::vector<OverlayTick> overlay_pe_ticks();

// Scene x of the overlay point of band b of `bands`.
float overlay_band_x(const FrameLayout& layout, int band, int bands);

// Half the width of a clip marker; it is a chevron of three points, 2 d
// tall, whose tip is the clipped point (curves: pointing out of the plot from
// inside it; the entropy bar: above the bar's top, pointing up).
constexpr float kClipMarkD = 0.02f;

// Drawing, inside the scene transform, after the spectrum, in this order:
// - the short-block trace along the left edge (waterfall mode only; a layer
//   whose frame, in channel settings.channelShown, the model judged short
//   stands at 0.5);
// - with a frame shown (display.shownFrame): for each band whose energy
//   exceeds its threshold a stroke in kExceededColour from the threshold up
//   to the energy, its length the band's SMR; the threshold curve
//   (display.thresholdDb) then the energy curve (display.energyDb), one point
//   per band at overlay_db_point; a marker per clipped point, threshold's
//   first; with a reference pair's noise (display.shownNoise), for each band
//   whose NMR exceeds 0 dB a stroke 4 pixels wide in kNoiseColour from the
//   threshold up to the noise, then the noise curve (display.noiseDb) and its
//   clip markers in kNoiseColour; the entropy bar of display.pe (line width 20, back to 1 after)
//   and its marker when clipped;
// - the dB axis and the entropy axis with their ticks and labels, and the
//   legend (top right): a swatch and a name per colour drawn ("noise" only
//   with the noise shown).
// Leaves the matrix stack as it found it.
void overlay_draw(const FrameLayout& layout, const ViewSettings& settings, const DisplayData& display,
                  const LiveAnalysis& live);
