// What crosses between the audio thread and the main thread, in one record:
// the history hand-over, the blocks kept for the model, the pacing flag and
// counters. main hands its address to the stream callback as RtAudio's user
// pointer (and to a recording's playback); the main thread reaches it
// through the session.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/block_ring.h"
#include "engine/history.h"
#include "engine/sizes.h"

inline constexpr int32_t kDefaultFrameSkip = 1;

struct AudioShared {
    History history;                                    // the sample history hand-over
    BlockRing modelBlocks;                              // the live blocks kept for the model
    std::atomic<int64_t> nframe{0};                     // audio callbacks since start (audio thread only)
    std::atomic<int32_t> frameSkip{kDefaultFrameSkip};  // 1 .. 5, written by keys, read by the callback
    std::atomic<bool> ready{false};                     // set by the callback, cleared by the display
    std::atomic<uint64_t> blockStamp{0};                // time and count of the newest callback (rate_check.h),
                                                        // written by the callback, read by the idle callback

    // Main thread, before the stream starts: the three histories, zeroed,
    // and the model's ring of blocks of g_bufferSize frames.
    void alloc();
    // Main thread, after the stream is closed.
    void release();
};

// Main thread: sleeps 1 ms at a time until the audio thread has counted a
// block after block `seen` (nframe above it), at most kBlockWaitSteps times;
// returns nframe then. The idle callback waits here, so that it runs once per
// block, never back to back: a hidden or covered window, which draws no
// frame, then costs no more than a visible one, and a stopped stream wakes
// it ten times a second.
inline constexpr int kBlockWaitSteps = 101;
int64_t wait_for_block(const AudioShared& shared, int64_t seen);
