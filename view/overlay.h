// The model on screen: the smoothed band curves and entropy of each live
// frame, the short-block trace of the layers, and their drawing. Owns g_en and
// g_thr; the model and its results are app/live_analysis.h's.
#pragma once

#include "analysis/frame_analyser.h"
#include "view/layout.h"

extern float* g_en;   // [bands] smoothed band energy curve
extern float* g_thr;  // [bands] smoothed band threshold curve

// Start-up: g_en and g_thr get `bands` floats (the long bands in use), zero.
// Main thread; allocates once.
void overlay_alloc_buffers(int bands);
// Shutdown: releases both and sets the pointers to null. Safe to call when
// nothing was allocated.
void overlay_release_buffers();

// Live frame, after the dB layer of g_buffwptr is written, with that layer's
// frame (nullptr: the layer has none yet, and nothing changes). For band b,
// model lines L .. H of the frame's band table: each line j stands for
// display bins 2j and 2j + 1 of the transformed g_specbuff, their two terms
// averaged, so a band's value sums one term per line:
//   energy:    sum_j (e(2j) + e(2j+1)) / 2,  e(p) = 20 log10(1 + m_p g_settings.view.freqGain)
//   threshold: the same with m_p g_settings.view.freqGain ratio_b, the frame's masking ratio
// (m_p the bin's magnitude), averaged into g_en[b] and g_thr[b] with weight
// one half; then pe = 0.5 PE + 0.5 pe. A frame whose sums or PE are not
// finite is left out. Allocates nothing; no GL.
void overlay_update(const FrameResult* frame, float& pe);

// Scene x of the overlay point of band b of `bands` (after the overlay's
// transform: translate 0.5, scale 1.3).
float overlay_band_x(const FrameLayout& layout, int band, int bands);

// Drawing, inside the scene transform, after the spectrum: the short-block
// trace along the left edge (waterfall mode only; a layer whose frame the
// model judged short stands at 0.5), the threshold and energy curves, one
// point per band, and the perceptual-entropy bar (line width 20, back to 1
// after). Leaves the matrix stack as it found it.
void overlay_draw(const FrameLayout& layout, float pe);
