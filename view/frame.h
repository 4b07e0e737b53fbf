// One display frame: the wait for fresh audio, the spectrum of the history as
// the newest waterfall layer, drawing, and the end of the frame.
#pragma once

// GLUT display callback (main thread). Clears, lays out, waits, takes the
// history, computes a live frame unless g_settings.freeze; then, inside the scene
// transform it pushes and pops, draws the spectrum and its axis, the overlay
// and band numbers or the time trace, the readout and the status text; saves
// if asked, advances the ring if live, clears g_shared.ready and swaps. Keeps the
// smoothed perceptual entropy pe as its own static.
void displayFunc();

// Sleeps 1000 us at a time while g_shared.ready is clear, at most 101 times.
void frame_wait_for_audio();

// The GL-free part of a frame before drawing: frame_wait_for_audio, then
// g_shared.history.take() with g_histbuff its channel g_settings.channelShown, then
// frame_live_compute unless g_settings.freeze, or, with g_settings.fileMode, unless no new
// history came since the last live frame (a recording's end holds).
void frame_compute(float& pe);

// The work of a live frame on g_histbuff, without GL: the model brought up to
// the history with the layer's frame stored (live_analysis_step), the windowed
// transform into g_specbuff, frame_db_layer and overlay_update with that frame.
void frame_live_compute(float& pe);

// The dB layer at g_buffwptr from the transformed g_specbuff:
// 20 log10(1 + gain |X|) for every bin, 0 .. 2047 (0 up to just under
// nyquist_hz()), the root in double.
void frame_db_layer();

// The save key's work, with the frame drawn: the readout's frame and lines to
// snapshot_save; clears g_settings.saveRequested.
void frame_save_shown();

// Whether this frame holds a recording's end (no layer written, the write
// index standing after the last one written, as when frozen).
bool frame_held();

// The end of a frame: advance g_buffwptr unless g_settings.freeze or the frame held a
// recording's end, then clear g_shared.ready.
void frame_finish();
