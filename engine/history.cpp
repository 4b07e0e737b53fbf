// The triple buffer behind the history hand-over; owns the three histories.
// One writer (the audio callback) and one reader (the display frame).
#include "engine/history.h"

#include <cstring>

#include "engine/sizes.h"

namespace {

// Three buffers circulate by index while their samples stay put: the writer fills back_, publish()
// swaps it for the index in middle_, and take() swaps front_ for that one when kFresh is set. The
// pointers start null, so alloc() has to come before any other use.
constexpr uint64_t kHistoryFloats = kHistoryChannels * g_windowSize;  // channel-major

}  // namespace

void History::alloc() {
    for (float*& h : history_) {
        h = new float[kHistoryFloats]();
    }
    clear();
    front_ = 0;
    newest_ = 0;
    back_ = 2;
    middle_.store(1, std::memory_order_relaxed);
}

void History::release() {
    for (float*& h : history_) {
        delete[] h;
        h = nullptr;
    }
}

void History::clear() {
    for (float* h : history_) {
        std::memset(h, 0, kHistoryFloats * sizeof(float));
    }
    for (uint64_t& n : sequence_) n = 0;
    for (uint64_t& n : tag_) n = 0;
    published_ = 0;
}

float* History::back_channel(int channel) { return history_[back_] + channel * g_windowSize; }

const float* History::newest_channel(int channel) const { return history_[newest_] + channel * g_windowSize; }

void History::publish() { publish(published_ + 1); }

void History::publish(uint64_t sequence) { publish(sequence, 0); }

void History::publish(uint64_t sequence, uint64_t tag) {
    published_ = sequence;
    // Both stamps go in before the exchange, whose release half makes them visible to take() along
    // with the samples.
    sequence_[back_] = sequence;
    tag_[back_] = tag;
    newest_ = back_;
    // After alloc() the first publish stores 2 | 4 = 6 and gets 1 back; a second one before any
    // take stores 5 and gets 2 back, so the untaken history is the next to be overwritten.
    back_ = middle_.exchange(newest_ | kFresh, std::memory_order_acq_rel) & ~kFresh;
}

const float* History::take() {
    if (middle_.load(std::memory_order_relaxed) & kFresh) {
        front_ = middle_.exchange(front_, std::memory_order_acq_rel) & ~kFresh;
    }
    return history_[front_];
}

const float* History::channel(int channel) const { return history_[front_] + channel * g_windowSize; }
