// The frequency axis under the spectrum (kHz ticks that follow the bandwidth,
// on the linear or log axis), the spectrum's dB scale, and a few band numbers
// and their lower edges under the overlay.
#pragma once

#include <vector>

#include "analysis/band_table.h"
#include "view/layout.h"
#include "view/settings.h"

// Tick frequencies in Hz for a range of bandWidthHz: on the linear axis the
// multiples of 1, 2 or 5 kHz, whichever gives at most six, 0 included; on the
// log axis 100, 200, 500 Hz, 1, 2, 5, 10, 20 kHz up to the range. Every tick
// lies below bandWidthHz.
std::vector<double> axis_ticks_hz(double bandWidthHz, bool logAxis);

// Scene x (inside the scene transform, after the spectrum's scale of 1.5) of
// frequency hz on the frame's axis.
double axis_x(const FrameLayout& layout, double hz, bool logAxis);

// The label of a tick: "0", "2 kHz", "0.5 kHz".
void axis_tick_label(double hz, char* out, int size);

// Inside the scene transform, at the front edge (z = 0): the ticks and their
// labels under the spectrum, every one of them (the top tick's label ends
// within the spectrum's width plus half a label, inside the window); and the
// spectrum's dB scale up its left edge, ticks of spectrum_db_ticks labelled
// in dB, captioned with spectrum_caption.
void axis_draw(const FrameLayout& layout, const ViewSettings& settings);

// The spectrum's dB ticks: 0 (silence, |X| = 0) to kSpectrumDbTop every 10 dB.
struct SpectrumTick {
    double db;
};
std::vector<SpectrumTick> spectrum_db_ticks();

// The spectrum scale's caption, the layer's formula with the gain:
// "dB = 20 lg(1 + 50 |X|)".
void spectrum_caption(float freqGain, char* out, int size);

// Bands whose numbers stand under the overlay: every tenth, from 0, as far
// as a number ends a label's gap short of the PE label (at 96 kHz band 40
// would run into it, at 32 kHz band 50).
std::vector<int> axis_band_marks(const FrameLayout& layout, int bands);

// The caption of the band labels' second row.
constexpr const char* kBandEdgeCaption = "lower edge, kHz";

// Inside the scene transform, under the band curves: for each marked band a
// tick, its number and under it its lower edge in kHz ("2.8"), the second row
// captioned kBandEdgeCaption at the left (the first row's caption is status
// label 7).
void band_axis_draw(const FrameLayout& layout, const std::vector<BandEdges>& bands);
