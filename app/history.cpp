// The triple buffer behind the history hand-over; owns the three histories.
// One writer (the audio callback) and one reader (the display frame).
#include "app/history.h"

#include <atomic>
#include <cstring>

#include "app/globals.h"

namespace {

constexpr unsigned kFresh = 4;  // flag bit on the shared index: not yet taken

float* s_history[3] = {nullptr, nullptr, nullptr};

// The shared slot: index of the history most recently handed over, with
// kFresh while the display has not taken it. Each side exchanges its own
// buffer for it (acquire-release), so a buffer passes from one thread to the
// other only through this exchange.
std::atomic<unsigned> s_middle{1};

unsigned s_back = 2;    // audio thread: the history being filled
unsigned s_newest = 0;  // audio thread: the history it published last
unsigned s_front = 0;   // main thread: the history the display reads

// Publish count stamped on each history; an entry travels with its buffer
// through the exchange, like the samples.
uint64_t s_sequence[3] = {0, 0, 0};
uint64_t s_published = 0;  // audio thread

}  // namespace

constexpr uint64_t kHistoryFloats = kHistoryChannels * g_windowSize;  // channel-major

void history_alloc() {
    for (float*& h : s_history) {
        h = new float[kHistoryFloats]();
    }
    history_clear();
    s_front = 0;
    s_newest = 0;
    s_back = 2;
    s_middle.store(1, std::memory_order_relaxed);
    g_histbuff = s_history[s_front];
}

void history_release() {
    for (float*& h : s_history) {
        delete[] h;
        h = nullptr;
    }
    g_histbuff = nullptr;
}

void history_clear() {
    for (float* h : s_history) {
        std::memset(h, 0, kHistoryFloats * sizeof(float));
    }
    for (uint64_t& n : s_sequence) n = 0;
    s_published = 0;
}

float* history_back() { return s_history[s_back]; }

float* history_back_channel(int channel) { return s_history[s_back] + channel * g_windowSize; }

const float* history_newest() { return s_history[s_newest]; }

const float* history_newest_channel(int channel) { return s_history[s_newest] + channel * g_windowSize; }

void history_publish() { history_publish(s_published + 1); }

void history_publish(uint64_t sequence) {
    s_published = sequence;
    s_sequence[s_back] = sequence;
    s_newest = s_back;
    s_back = s_middle.exchange(s_newest | kFresh, std::memory_order_acq_rel) & ~kFresh;
}

const float* history_take() {
    if (s_middle.load(std::memory_order_relaxed) & kFresh) {
        s_front = s_middle.exchange(s_front, std::memory_order_acq_rel) & ~kFresh;
    }
    return s_history[s_front];
}

const float* history_channel(int channel) { return s_history[s_front] + channel * g_windowSize; }

uint64_t history_sequence() { return s_sequence[s_front]; }
