// Start-up allocation and shutdown release of the hand-over record's
// storage, and the main thread's wait for the next block.
#include "engine/audio_shared.h"

#include <unistd.h>

void AudioShared::alloc() {
    history.alloc();
    modelBlocks.alloc(static_cast<uint64_t>(g_bufferSize));
}

void AudioShared::release() {
    history.release();
    modelBlocks.release();
}

int64_t wait_for_block(const AudioShared& shared, int64_t seen) {
    int64_t now = shared.nframe.load(std::memory_order_acquire);
    for (int sleeps = 0; now <= seen && sleeps < kBlockWaitSteps; ++sleeps) {
        usleep(1000);
        now = shared.nframe.load(std::memory_order_acquire);
    }
    return now;
}
