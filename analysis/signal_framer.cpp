// Framing of a pushed signal: one frame buffer per channel, moved on by the
// hop after each frame, zero padding at the end.
#include "analysis/signal_framer.h"

#include <algorithm>
#include <cstring>

SignalFramer::SignalFramer(const AnalysisSettings& settings)
    : analyser_(settings), buffer_(static_cast<size_t>(settings.channels) * kFrameLength, 0.0f) {
    for (int c = 0; c < settings.channels; ++c) channel_[c] = &buffer_[static_cast<size_t>(c) * kFrameLength];
}

template <class Get>
void SignalFramer::append(size_t frames, Get sample, const Sink& sink) {
    const int channels = settings().channels;
    size_t done = 0;
    while (done < frames) {
        const size_t n = std::min(frames - done, static_cast<size_t>(kFrameLength - fill_));
        for (int c = 0; c < channels; ++c) {
            float* dst = &buffer_[static_cast<size_t>(c) * kFrameLength + fill_];
            for (size_t i = 0; i < n; ++i) dst[i] = sample(done + i, c);
        }
        fill_ += static_cast<int>(n);
        done += n;
        if (fill_ == kFrameLength) analyse_buffered(sink);
    }
    pushed_ += static_cast<int64_t>(frames);
}

void SignalFramer::push(const float* const* data, size_t frames, const Sink& sink) {
    append(
        frames, [data](size_t i, int c) { return data[c][i]; }, sink);
}

void SignalFramer::push_interleaved(const float* data, size_t frames, const Sink& sink) {
    const size_t channels = static_cast<size_t>(settings().channels);
    append(
        frames, [data, channels](size_t i, int c) { return data[i * channels + c]; }, sink);
}

// Analyses the buffered frame, then keeps its last 2048 - hop samples as the
// start of the next one.
void SignalFramer::analyse_buffered(const Sink& sink) {
    if (const FrameResult* r = analyser_.analyse(channel_)) sink(*r);
    const int hop = settings().hop;
    const int keep = std::max(fill_ - hop, 0);
    for (int c = 0; c < settings().channels; ++c) {
        float* ch = &buffer_[static_cast<size_t>(c) * kFrameLength];
        std::memmove(ch, ch + hop, static_cast<size_t>(keep) * sizeof(float));
    }
    fill_ = keep;
}

void SignalFramer::finish(const Sink& sink) {
    // Every frame still open starts before the end of the signal.
    while (fill_ > 0) {
        for (int c = 0; c < settings().channels; ++c) {
            float* ch = &buffer_[static_cast<size_t>(c) * kFrameLength];
            std::fill(ch + fill_, ch + kFrameLength, 0.0f);
        }
        analyse_buffered(sink);
    }
    if (const FrameResult* r = analyser_.flush()) sink(*r);
    pushed_ = 0;
}
