// The model on screen: the model call of each live frame, the short-block ring,
// the smoothed band curves and entropy, and their drawing. Owns g_en, g_thr, g_msr, g_blockSwBuff.
#pragma once

#include "view/scene.h"

// Start-up, after pam exists and the display buffers are allocated:
// g_en and g_thr get pam->getNumSubBand() floats, g_blockSwBuff g_layerDepth
// entries, all zero; g_msr gets half the granted frames, but never fewer than
// the model's 1024 lines (the model writes them all), left uncleared: the
// model fills it before it is first read. Main thread; allocates once.
void overlay_alloc_buffers(unsigned int grantedFrames);
// Shutdown, after the stream is closed: releases the four buffers and sets
// their pointers to null. Safe to call when nothing was allocated.
void overlay_release_buffers();

// Live frame, before the display transform: the model over the older block of
// g_histbuff. Writes g_pe, g_msr[0 .. 1023] and g_blkType, all describing the
// model's previous call.
void overlay_model_step();
// Live frame, after the dB layer of g_buffwptr is written (its entries are
// the energy terms below), reading the transformed g_specbuff:
// - g_blockSwBuff[g_buffwptr] = 1 when g_blkType is 2 (short), else 0;
// - band b covers display bins S .. S + w[b] - 1 (w = getCBwidthTab(), S the
//   sum of the earlier widths, so bins 0 .. 1023 over the 51 bands) and uses
//   the ratio of model line p / 2 for bin p, the line at the same frequency;
//   its sums of 20 log10(1 + m g_freqGain g_msr[p/2]) (threshold) and
//   20 log10(1 + m g_freqGain) (energy), m the bin's magnitude, are averaged
//   into g_thr[b] and g_en[b] with weight one half;
// - pe = 0.5 g_pe + 0.5 pe.
// Allocates nothing; no GL.
void overlay_update(float& pe);
// Drawing, inside the scene transform, after the spectrum: the short-block
// trace along the left edge (waterfall mode only), the threshold and energy
// curves and the perceptual-entropy bar (line width 20, back to 1 after).
// Leaves the matrix stack as it found it.
void overlay_draw(const FrameLayout& layout, float pe);
