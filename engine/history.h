// Hand-over of the sample history from the audio thread to the display: three
// complete histories in a lock-free triple buffer, each of g_windowSize floats
// per channel for kHistoryChannels channels (a stereo file's two; the live
// stream fills channel 0 alone).
#pragma once

#include <atomic>
#include <cstdint>

inline constexpr int kHistoryChannels = 2;

// The audio thread fills one history (its "back" buffer) with the previous
// newest block followed by the new block, then publishes it; the display takes
// the last published history at the start of a frame and reads it, unchanged,
// until its next take. Neither side ever waits, and nothing here allocates
// after alloc. A history is 4096 floats, older block first. One writer (the
// audio callback) and one reader (the display frame); owns the three
// histories.
class History {
public:
    // Main thread, before the stream starts: three zeroed histories.
    void alloc();
    // Main thread, after the stream is closed.
    void release();
    // Main thread, before the stream starts: all three histories to 0.0.
    void clear();

    // Audio thread only. The buffer to fill next (channel 0; back_channel for
    // either): the display never reads it and it is not the newest one.
    float* back() { return history_[back_]; }
    float* back_channel(int channel);
    // Audio thread only. The last published history (the zero history before
    // the first publish); it may be read, never written.
    const float* newest() const { return history_[newest_]; }
    const float* newest_channel(int channel) const;
    // Audio thread only. Makes the back buffer the newest history.
    void publish();

    // The same, stamped `sequence` (the newest block's index + 1) instead of
    // the publish count: for a recording, whose blocks are the file's and may
    // jump. The writer may also be a thread that has kept the audio thread
    // out (a recording's seek, under its lock).
    void publish(uint64_t sequence);
    // The same with a tag of the writer's own that travels with the history
    // (a recording: how many of its ring's blocks the model must have had).
    void publish(uint64_t sequence, uint64_t tag);

    // Main thread only. The newest published history (the current one again
    // if nothing was published since the last take); valid and unchanged
    // until the next call.
    const float* take();
    // Main thread only. Channel `channel` of the history of the last take.
    const float* channel(int channel) const;
    // Main thread only. How many histories had been published when the one of
    // the last take was: 0 for the zero history, n when its newest block is
    // the stream's block n - 1 (counted from 0) and its older block block n - 2.
    uint64_t sequence() const { return sequence_[front_]; }
    // Main thread only. The tag the history of the last take was published
    // with (0 without one).
    uint64_t tag() const { return tag_[front_]; }
    // Audio thread only. Histories published so far: the index of the block
    // the next publish hands over.
    uint64_t published() const { return published_; }

private:
    static constexpr unsigned kFresh = 4;  // flag bit on the shared index: not yet taken

    float* history_[3] = {nullptr, nullptr, nullptr};
    // The shared slot: index of the history most recently handed over, with
    // kFresh while the display has not taken it. Each side exchanges its own
    // buffer for it (acquire-release), so a buffer passes from one thread to
    // the other only through this exchange.
    std::atomic<unsigned> middle_{1};
    unsigned back_ = 2;    // audio thread: the history being filled
    unsigned newest_ = 0;  // audio thread: the history it published last
    unsigned front_ = 0;   // main thread: the history the display reads
    // Publish count stamped on each history; an entry travels with its buffer
    // through the exchange, like the samples.
    uint64_t sequence_[3] = {0, 0, 0};
    uint64_t tag_[3] = {0, 0, 0};
    uint64_t published_ = 0;  // audio thread
};
