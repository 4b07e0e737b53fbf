// The model's ring of live blocks: a slot is written only when the reader no
// longer needs the block it held, and read only when its tag names the block
// asked for. The reader asks only for blocks already handed over with the
// history, whose hand-over orders the samples before it.
#include "engine/block_ring.h"

#include <cstring>

void BlockRing::alloc(uint64_t frames) {
    release();
    frames_ = frames;
    tags_ = new std::atomic<uint64_t>[kBlocks];
    for (uint64_t i = 0; i < kBlocks; ++i) tags_[i].store(UINT64_MAX, std::memory_order_relaxed);
    samples_ = new float[kBlocks * frames]();
    needed_.store(0, std::memory_order_relaxed);
}

void BlockRing::release() {
    delete[] tags_;
    tags_ = nullptr;
    delete[] samples_;
    samples_ = nullptr;
    frames_ = 0;
}

void BlockRing::push(const float* block, uint64_t index) {
    if (samples_ == nullptr) return;
    // The slot held block index - kBlocks: free once the reader is past it.
    if (index >= kBlocks && index - kBlocks >= needed_.load(std::memory_order_acquire)) return;
    const uint64_t slot = index % kBlocks;
    std::memcpy(samples_ + slot * frames_, block, frames_ * sizeof(float));
    tags_[slot].store(index, std::memory_order_release);
}

const float* BlockRing::block(uint64_t index) const {
    if (samples_ == nullptr) return nullptr;
    const uint64_t slot = index % kBlocks;
    return tags_[slot].load(std::memory_order_acquire) == index ? samples_ + slot * frames_ : nullptr;
}
