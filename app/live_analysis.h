// The model over the live stream: the analysis core at hop 2048, one channel
// (or a stereo file's two, coupled in the model),
// fed every block the display takes, and the frame each waterfall layer shows.
// Owns the analyser and the layers' copies of its results. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/band_table.h"
#include "app/block_ring.h"
#include "analysis/frame_analyser.h"

// Start-up, before the stream starts: the analyser at g_sampleRate with the given
// window (0 .. 3), 1 or 2 channels and room for `layers` frames; every layer
// starts without a frame. Allocates everything it will use.
void live_analysis_start(int windowType, int64_t layers, int channels = 1);
// Shutdown: releases it all. Safe when not started.
void live_analysis_stop();
// The window keys: the model's window from the next block on; nothing when
// not started.
void live_analysis_set_window(int windowType);
// The long bands in use (49 at 44 100 and 48 000 Hz); empty when not started.
const std::vector<BandEdges>& live_bands();
// The channels analysed: 1 or 2; 0 when not started.
int live_channels();

// Live frame: history is the one just taken (4096 floats, older block first)
// and sequence its g_shared.history.sequence(). Feeds the model the blocks it has not
// seen, at most the history's two (a display that fell further behind skips
// the blocks it never received), and stores in `layer` the frame of the
// history's older block, the stream's block sequence - 2: the frame whose
// samples the layer's spectrum starts with. The model delivers a frame one
// block late, so the newest block's frame is never shown yet; a history
// without a whole older block (the first one) leaves the layer without a
// frame. Allocates nothing.
void live_analysis_step(const float* history, uint64_t sequence, int32_t layer);
// Live frame, before live_analysis_step: feeds the model, from `ring`, the
// blocks before `sequence` it has not had, in order, up to the first the
// ring lost (a display stalled for the whole ring); live_analysis_step then
// feeds what the history holds. The model so gets every block however many
// the display skips. Lets the ring reuse the blocks earlier frames fed.
void live_analysis_catch_up(BlockRing& ring, uint64_t sequence);
// The blocks the model has been fed: 0 .. live_analysis_seen() - 1.
uint64_t live_analysis_seen();
// Feeds the model block `index` (block[c]: 2048 samples of channel c), which
// must be live_analysis_seen(): for a source that keeps every block, so that
// none is skipped however far the display fell behind.
void live_analysis_feed(const float* const* block, uint64_t index);
// The model between two blocks, for a recording's checkpoints: taken before
// block `block` is fed (block = live_analysis_seen() at the save), with the
// model's window then. Restoring it makes live_analysis_seen() that block
// again, with no newest frame until the next block is fed; the layers keep
// their frames. The first save into a checkpoint allocates.
struct LiveCheckpoint {
    AnalyserState state;
    uint64_t block = 0;
    int windowType = 0;
    bool valid = false;
};
void live_analysis_save(LiveCheckpoint& checkpoint);
void live_analysis_restore(const LiveCheckpoint& checkpoint);
// The model back to its start: a fresh model, block 0 next, no newest frame.
void live_analysis_restart();
// The index of the newest frame the model delivered, -1 for none.
int64_t live_analysis_latest_index();

// The same with one history per channel analysed (history[c], each 4096
// floats, older block first).
void live_analysis_step(const float* const* history, uint64_t sequence, int32_t layer);

// The frame stored with a layer: index and startTime count the stream's blocks
// from 0 (startSample = 2048 index, startTime = startSample / g_sampleRate);
// nullptr for a layer without one. live_layer_frame gives the channel shown
// (g_settings.channelShown) as channel 0 of a one-channel result, valid until the next
// call or until the layer is stored again; live_layer_frame_all every channel
// analysed, valid until the layer is stored again.
const FrameResult* live_layer_frame(int64_t layer);
const FrameResult* live_layer_frame_all(int64_t layer);
