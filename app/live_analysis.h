// The model over the live stream: the analysis core at hop 2048, one channel,
// fed every block the display takes, and the frame each waterfall layer shows.
// Owns the analyser and the layers' copies of its results. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/band_table.h"
#include "analysis/frame_analyser.h"

// Start-up, before the stream starts: the analyser at g_sampleRate with the given
// window (0 .. 3) and room for `layers` frames; every layer starts without a
// frame. Allocates everything it will use.
void live_analysis_start(int windowType, int64_t layers);
// Shutdown: releases it all. Safe when not started.
void live_analysis_stop();
// The window keys: the model's window from the next block on; nothing when
// not started.
void live_analysis_set_window(int windowType);
// The long bands in use (49 at 44 100 and 48 000 Hz); empty when not started.
const std::vector<BandEdges>& live_bands();

// Live frame: history is the one just taken (4096 floats, older block first)
// and sequence its history_sequence(). Feeds the model the blocks it has not
// seen, at most the history's two (a display that fell further behind skips
// the blocks it never received), and stores in `layer` the frame of the
// history's older block, the stream's block sequence - 2: the frame whose
// samples the layer's spectrum starts with. The model delivers a frame one
// block late, so the newest block's frame is never shown yet; a history
// without a whole older block (the first one) leaves the layer without a
// frame. Allocates nothing.
void live_analysis_step(const float* history, uint64_t sequence, int32_t layer);

// The frame stored with a layer: index and startTime count the stream's blocks
// from 0 (startSample = 2048 index, startTime = startSample / g_sampleRate); nullptr for a layer without one. Valid
// until the layer is stored again.
const FrameResult* live_layer_frame(int64_t layer);
