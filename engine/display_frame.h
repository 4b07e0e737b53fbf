// One display frame's computation, without GL: the wait for fresh audio, the
// history taken from the hand-over, the model fed every block (from the live
// ring or a recording's playback), the dB spectrum layer and the overlay's
// values of the frame shown; and the frame's end. Main thread; allocates
// nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/band_table.h"
#include "analysis/frame_analyser.h"
#include "analysis/live_analysis.h"
#include "engine/audio_shared.h"
#include "engine/block_ring.h"
#include "engine/display_data.h"

class FilePlayback;

// The settings a frame's computation reads.
struct FrameControls {
    bool freeze = false;     // no new layer, the model pauses
    int channelShown = 0;    // a stereo recording's channel the view shows
    float freqGain = 50.0f;  // spectrum gain (linear)
    // Wait for fresh audio first (frame_wait_for_audio); false when the idle
    // callback has just waited for a block in vain, so that a stopped
    // stream is not waited for twice a frame.
    bool waitForAudio = true;
};

// Sleeps 1000 us at a time while shared.ready is clear, at most 101 times.
void frame_wait_for_audio(const AudioShared& shared);

// The part of a frame before drawing: frame_wait_for_audio, then
// shared.history.take() with display.histbuff its channel channelShown; then,
// unless freeze, frame_time_trace and frame_live_compute, the latter not
// when no history was published since the last frame computed (the picture
// holds: display.held); in every frame, overlay_values_update with the
// frame of display.shown_layer(freeze) in channel channelShown.
// playback: the recording's (nullptr for the live stream).
void frame_compute(DisplayData& display, AudioShared& shared, LiveAnalysis& live, FilePlayback* playback,
                   const FrameControls& controls);

// The work of a live frame on display.histbuff: the model brought up to the
// history (every block before it from the playback or the live ring, then
// live.step with the layer's frame stored), the windowed transform into
// display.specbuff and frame_db_layer.
void frame_live_compute(DisplayData& display, AudioShared& shared, LiveAnalysis& live, FilePlayback* playback,
                        const FrameControls& controls);

// Feeds the live model, from `ring`, the blocks before `sequence` it has not
// had, in order, up to the first the ring lost (a display stalled for the
// whole ring); live.step then feeds what the history holds. The model so
// gets every block however many the display skips. Lets the ring reuse the
// blocks earlier frames fed. One-channel analyses only.
void live_catch_up(LiveAnalysis& live, BlockRing& ring, uint64_t sequence);

// The newest block of display.histbuff, windowed with display.timewindow,
// into display.timebuff for the time trace.
void frame_time_trace(DisplayData& display);

// The dB layer at display.buffwptr from the transformed display.specbuff:
// 20 log10(1 + gain |X|) for every bin, 0 .. g_bufferSize - 1 (0 up to just
// under half the rate), the root in double.
void frame_db_layer(DisplayData& display, float freqGain);

// The overlay's values from `frame`, the frame shown (nullptr: none yet):
// display.energyDb[b] and thresholdDb[b] power_db of its energy[0][b] and
// threshold[0][b] for every band of the display (kFloorDb past the frame's
// bands), display.pe its pe[0], display.shownFrame whether there is one.
// Without a frame the values are kFloorDb and pe 0.
void overlay_values_update(DisplayData& display, const FrameResult* frame);

// A reference pair's values of the frame shown: with `frame` and `noise`
// (its noise energies in the channel shown, frame->bands of them) both
// given, display.noise[b] = noise[b], noiseDb[b] = power_db(noise[b]) and
// nmrDb[b] = nmr_db(noise[b], frame->threshold[0][b]) for its bands
// (kFloorDb past them), shownNoise true; otherwise shownNoise false, noise
// 0 and the dB values kFloorDb.
void noise_values_update(DisplayData& display, const FrameResult* frame, const float* noise);

// The end of a frame: advance display.buffwptr unless freeze or the frame
// held a recording's end, then clear shared.ready.
void frame_finish(DisplayData& display, AudioShared& shared, bool freeze);
