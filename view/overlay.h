// The model on screen: runs the model each live frame, keeps the short-block
// ring, the smoothed band curves and the smoothed perceptual entropy, and
// draws them.
#pragma once

#include "view/scene.h"

// Allocates and clears g_en, g_thr, g_msr (half the granted frames) and
// g_blockSwBuff; released by overlay_release_buffers.
void overlay_alloc_buffers(unsigned int grantedFrames);
void overlay_release_buffers();

// Live frame, before the display transform: the model over g_histbuff.
void overlay_model_step();
// Live frame, after the dB layer: short-block entry at g_buffwptr, the band
// curves from the transformed g_specbuff and g_msr, and pe = 0.5 g_pe + 0.5 pe.
void overlay_update(float& pe);
// Drawing, inside the scene transform, after the spectrum.
void overlay_draw(const FrameLayout& layout, float pe);
