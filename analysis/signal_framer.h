// Cuts a signal pushed in blocks of any size into the model's overlapping
// frames and hands out each frame's result. Owns one FrameAnalyser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "analysis/frame_analyser.h"

// Frame k covers samples k * hop .. k * hop + 2047 of each channel. There is a
// frame for every start below the signal's length; a frame that runs past the
// end is padded with zeros, and finish() makes the model's extra call that
// delivers the last frame. An empty signal has no frames. Samples the model
// cannot take (NaN, infinite, or of magnitude kMaxModelSample or more) are
// analysed as 0 and counted (replaced()).
//
// Memory is one frame per channel whatever the signal's length; push and
// finish allocate nothing. The sink receives results in frame order; the
// FrameResult it gets is valid only during the call.
class SignalFramer {
public:
    using Sink = std::function<void(const FrameResult&)>;

    // Validates settings as FrameAnalyser does (std::invalid_argument).
    explicit SignalFramer(const AnalysisSettings& settings);

    const AnalysisSettings& settings() const { return analyser_.settings(); }
    const std::vector<BandEdges>& bands() const { return analyser_.bands(); }

    // Appends `frames` samples of every channel: channel c's at data[c].
    void push(const float* const* data, size_t frames, const Sink& sink);
    // The same from interleaved samples, data[i * channels + c], as sound-file
    // readers deliver them.
    void push_interleaved(const float* data, size_t frames, const Sink& sink);
    // Ends the signal: the frames still open, padded with zeros, then the
    // model's final call. After it a new signal may be pushed.
    void finish(const Sink& sink);

    int64_t samples_pushed() const { return pushed_; }
    // Samples per channel that can still be pushed before the model runs
    // again: a push of fewer only joins the frame buffer, calls no model and
    // no sink.
    int room() const { return kFrameLength - fill_; }
    // The samples of the signal analysed as 0 so far; after finish, those of
    // the signal it ended, until a frame of the next one is analysed.
    const ReplacedSamples& replaced() const { return analyser_.replaced(); }

private:
    template <class Get>
    void append(size_t frames, Get sample, const Sink& sink);
    void analyse_buffered(const Sink& sink);

    FrameAnalyser analyser_;
    std::vector<float> buffer_;  // [channels x 2048]: samples of the next frame
    const float* channel_[2];    // into buffer_
    int fill_ = 0;               // samples of the next frame already buffered
    int64_t pushed_ = 0;
};
