// Hand-over of the sample history from the audio thread to the display: three
// complete histories in a lock-free triple buffer, each of g_windowSize floats
// per channel for kHistoryChannels channels (a stereo file's two; the live
// stream fills channel 0 alone).
#pragma once

#include <cstdint>

inline constexpr int kHistoryChannels = 2;

// The audio thread fills one history (its "back" buffer) with the previous
// newest block followed by the new block, then publishes it; the display takes
// the last published history at the start of a frame and reads it, unchanged,
// until its next take. Neither side ever waits, and nothing here allocates
// after history_alloc. A history is 4096 floats, older block first.

// Main thread, before the stream starts: three zeroed histories; g_histbuff
// points at the display's one.
void history_alloc();
// Main thread, after the stream is closed; g_histbuff becomes null.
void history_release();
// Main thread, before the stream starts: all three histories to 0.0.
void history_clear();

// Audio thread only. The buffer to fill next (channel 0; history_back_channel
// for either): the display never reads it and it is not the newest one.
float* history_back();
float* history_back_channel(int channel);
// Audio thread only. The last published history (the zero history before the
// first publish); it may be read, never written.
const float* history_newest();
const float* history_newest_channel(int channel);
// Audio thread only. Makes the back buffer the newest history.
void history_publish();
// The same, stamped `sequence` (the newest block's index + 1) instead of the
// publish count: for a recording, whose blocks are the file's and may jump.
// The writer may also be a thread that has kept the audio thread out (a
// recording's seek, under its lock).
void history_publish(uint64_t sequence);

// Main thread only. The newest published history (the current one again if
// nothing was published since the last take); valid and unchanged until the
// next call.
const float* history_take();
// Main thread only. Channel `channel` of the history of the last take.
const float* history_channel(int channel);
// Main thread only. How many histories had been published when the one of the
// last take was: 0 for the zero history, n when its newest block is the
// stream's block n - 1 (counted from 0) and its older block block n - 2.
uint64_t history_sequence();
