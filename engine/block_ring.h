// The live stream's blocks kept for the model, so that it gets every block
// however many the display skips: a ring of the newest blocks, one writer
// (the audio callback) and one reader (the display frame), lock-free. Owns
// its storage.
#pragma once

#include <atomic>
#include <cstdint>

class BlockRing {
public:
    // Blocks held: 16 blocks of 2048 frames, 0.74 s at 44.1 kHz. A display
    // that falls further behind loses blocks for the model.
    static constexpr uint64_t kBlocks = 16;

    // Main thread, before the stream starts: room for kBlocks blocks of
    // `frames` floats, all empty, the next block 0.
    void alloc(uint64_t frames);
    // Main thread, after the stream is closed.
    void release();

    // Audio thread: keeps block `index` (blocks come in order, each index
    // one more than the last), unless the reader still needs the slot it
    // would take; then the block is lost for the model. Never blocks or
    // allocates.
    void push(const float* block, uint64_t index);

    // Main thread: block `index` when it is held (nullptr when it was lost
    // or never came), valid until release_before passes it.
    const float* block(uint64_t index) const;
    // Main thread: the blocks before `index` are no longer needed.
    void release_before(uint64_t index) { needed_.store(index, std::memory_order_release); }

private:
    // Plain storage, freed by release() only: `q` ends the process with the
    // stream still running, and the audio thread must not find it destroyed
    // by the exit's destructors (the histories are kept the same way).
    std::atomic<uint64_t>* tags_ = nullptr;  // [kBlocks] the block each slot holds, published after it
    float* samples_ = nullptr;               // [kBlocks x frames]
    uint64_t frames_ = 0;
    std::atomic<uint64_t> needed_{0};  // the oldest block the reader may still read
};
