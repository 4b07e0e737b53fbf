// Noise frames of the pair: the difference, the model's long transform and
// band sums, kept by frame index.
#include "engine/noise_frames.h"

#include <algorithm>

// Turns blocks of test and reference into band energies of their difference and keeps them in a
// ring of kKept frames. compute() fills a slot and records the frame number in index_; noise()
// hands out a pointer only while that number still matches. model_ has to be declared before
// bands_, which reads its band count and in turn sizes store_.
NoiseFrames::NoiseFrames(int sampleRate, int channels)
    : rate_(sampleRate),
      channels_(channels),
      model_(std::make_unique<FrameAnalyser>(AnalysisSettings{sampleRate, channels, kFrameLength, kWindowHann})),
      bands_(static_cast<int>(model_->bands().size())),
      diff_(kFrameLength, 0.0f),
      store_(static_cast<size_t>(kKept * 2 * bands_), 0.0f),
      index_(kKept, -1) {}

void NoiseFrames::compute(const float* reference, const float* test, int64_t index, WindowType window) {
    // Frames stored under the previous window stay readable after this rebuild until they are
    // overwritten or clear() is called.
    if (model_->settings().windowType != static_cast<int>(window))
        model_ = std::make_unique<FrameAnalyser>(AnalysisSettings{rate_, channels_, kFrameLength, window});
    const size_t slot = static_cast<size_t>(index % kKept);
    const size_t ch = static_cast<size_t>(channels_);
    for (int c = 0; c < channels_; ++c) {
        // As NmrFramer: the difference in single precision, then as the
        // model takes a sample.
        for (size_t i = 0; i < static_cast<size_t>(kFrameLength); ++i)
            diff_[i] = model_sample(test[i * ch + c] - reference[i * ch + c]);
        // A slot has two channel rows even for mono: slot 1, channel 1 starts at 3 * bands_.
        long_band_energy(model_->model(), diff_.data(), scratch_,
                         &store_[(slot * 2 + static_cast<size_t>(c)) * static_cast<size_t>(bands_)]);
    }
    index_[slot] = index;
}

const float* NoiseFrames::noise(int64_t index, int channel) const {
    if (index < 0 || channel < 0 || channel >= channels_) return nullptr;
    const size_t slot = static_cast<size_t>(index % kKept);
    // Frame 9 shares slot 1 with frame 1, so once 9 is computed a request for 1 ends here.
    if (index_[slot] != index) return nullptr;
    return &store_[(slot * 2 + static_cast<size_t>(channel)) * static_cast<size_t>(bands_)];
}

void NoiseFrames::clear() { std::fill(index_.begin(), index_.end(), -1); }
