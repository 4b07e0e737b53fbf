// Start-up allocation and shutdown release of the hand-over record's storage.
#include "engine/audio_shared.h"

void AudioShared::alloc() {
    history.alloc();
    modelBlocks.alloc(static_cast<uint64_t>(g_bufferSize));
}

void AudioShared::release() {
    history.release();
    modelBlocks.release();
}
