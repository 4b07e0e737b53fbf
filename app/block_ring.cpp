// The model's ring of live blocks: a slot is written only when the reader no
// longer needs the block it held, and read only when its tag names the block
// asked for. The reader asks only for blocks already handed over with the
// history, whose hand-over orders the samples before it.
#include "app/block_ring.h"

#include <cstring>

void BlockRing::alloc(uint64_t frames) {
    frames_ = frames;
    slots_ = std::vector<Slot>(kBlocks);
    for (Slot& s : slots_) s.samples.assign(frames, 0.0f);
    needed_.store(0, std::memory_order_relaxed);
}

void BlockRing::release() {
    slots_.clear();
    slots_.shrink_to_fit();
    frames_ = 0;
}

void BlockRing::push(const float* block, uint64_t index) {
    if (slots_.empty()) return;
    // The slot held block index - kBlocks: free once the reader is past it.
    if (index >= kBlocks && index - kBlocks >= needed_.load(std::memory_order_acquire)) return;
    Slot& s = slots_[index % kBlocks];
    std::memcpy(s.samples.data(), block, frames_ * sizeof(float));
    s.tag.store(index, std::memory_order_release);
}

const float* BlockRing::block(uint64_t index) const {
    if (slots_.empty()) return nullptr;
    const Slot& s = slots_[index % kBlocks];
    return s.tag.load(std::memory_order_acquire) == index ? s.samples.data() : nullptr;
}
