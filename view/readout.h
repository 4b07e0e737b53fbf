// The band readout: the model's own numbers for one band of the frame shown,
// the band cursor that picks the band (pointer or keys) and its marks.
#pragma once

#include <vector>

#include "analysis/band_table.h"
#include "analysis/frame_analyser.h"
#include "view/layout.h"

constexpr int kReadoutLines = 3;
constexpr int kReadoutTextSize = 96;

// The layer whose frame the readout shows: the newest, g_buffwptr during a
// live frame's drawing, the last one written while frozen or held (frame_held).
int64_t readout_layer();

// The readout's text for band `band` of `frame` (nullptr: no whole frame yet):
//   "Band 23: lines 176-195, 3790-4221 Hz"
//   "Energy 71.3 dB  Threshold 52.0 dB  SMR 19.3 dB"
//   "Frame 812 at 37.709 s  Block: normal  PE: 123.45"
// Energy and threshold are 10 log10 of the model's values, -200 dB below
// 1e-20 (zero included); SMR is -10 log10 of the band's masking ratio. A band
// outside the table gives empty lines.
void readout_text(const FrameResult* frame, const std::vector<BandEdges>& bands, int band,
                  char (&out)[kReadoutLines][kReadoutTextSize]);

// The band under a point of the scene's front plane (z = 0 inside the scene
// transform, scene units), -1 for none: over the band curves (y at or above
// 0.1, with the overlay on) the nearest band point; elsewhere the band that
// holds the spectrum's frequency under x.
int band_at_scene_point(const FrameLayout& layout, const std::vector<BandEdges>& bands, double x, double y);

// Call right after the scene transform is pushed: keeps its matrices and the
// layout for band_cursor_pointer.
void readout_note_scene(const FrameLayout& layout);

// GLUT pointer position (pixels, y from the top) over the window: the band
// under it becomes g_settings.bandCursor; a position over no band changes nothing.
void band_cursor_pointer(int x, int y);

// Inside the scene transform: the cursor's marks (its range on the frequency
// axis, a line at its overlay point) and, unless hidden with g_settings.readout, the
// readout's lines at the top left.
void readout_draw(const FrameLayout& layout);
