// The band readout: the model's own numbers for one band of the frame shown,
// the band cursor that picks the band (pointer or keys) and its marks.
#pragma once

#include <GL/gl.h>

#include <vector>

#include "analysis/band_table.h"
#include "analysis/frame_analyser.h"
#include "view/layout.h"
#include "view/settings.h"

constexpr int kReadoutLines = 4;
constexpr int kReadoutTextSize = 96;

// The readout's text for band `band` of `frame` (nullptr: no whole frame yet):
//   "Band 23: lines 176-195, 3790-4221 Hz"
//   "Energy 71.3 dB  Threshold 52.0 dB  SMR 19.3 dB"
//   "Frame 812 at 37.709 s  Block: normal  PE: 123.45"
//   "Noise 31.2 dB  NMR -20.8 dB"
// Energy and threshold are 10 log10 of the model's values, -200 dB below
// 1e-20 (zero included); SMR is -10 log10 of the band's masking ratio. The
// fourth line, a reference pair's only (noise: the frame's noise energies
// in the channel shown, nullptr otherwise), is the noise's power_db and the
// NMR by nmr_db against the band's threshold, corvane-analyse
// --reference's noise_b and nmr_b in dB; empty without. A band outside the
// table gives empty lines.
void readout_text(const FrameResult* frame, const std::vector<BandEdges>& bands, int band,
                  char (&out)[kReadoutLines][kReadoutTextSize], const float* noise = nullptr);

// The band under a point of the scene's front plane (z = 0 inside the scene
// transform, scene units), -1 for none: over the band curves and their labels
// (y at or above kOverlayBottom - 0.3, with the overlay on) the nearest band
// point; elsewhere the band that holds the spectrum's frequency under x.
int band_at_scene_point(const FrameLayout& layout, const ViewSettings& settings, const std::vector<BandEdges>& bands,
                        double x, double y);

// The scene transform of the last frame drawn, kept for the pointer.
struct ScenePick {
    bool known = false;
    GLdouble modelview[16];
    GLdouble projection[16];
    GLint viewport[4];
    FrameLayout layout;
};

// Call right after the scene transform is pushed: keeps its matrices and the
// layout in `pick`.
void readout_note_scene(ScenePick& pick, const FrameLayout& layout);

// The band under a GLUT pointer position (pixels, y from the top) over the
// window, through the scene transform of `pick`; -1 over no band, or before
// the first frame.
int band_at_pointer(const ScenePick& pick, const ViewSettings& settings, const std::vector<BandEdges>& bands, int x,
                    int y);

// Inside the scene transform: the marks of the cursor's band,
// settings.bandCursor (its range on the frequency axis, a line at its overlay
// point) and, unless hidden with settings.readout, the readout's lines of
// `frame` (the frame shown, with a pair's noise of it) at the top left, the
// noise's line on the first row after the band's.
void readout_draw(const FrameLayout& layout, const ViewSettings& settings, const std::vector<BandEdges>& bands,
                  const FrameResult* frame, const float* noise = nullptr);
