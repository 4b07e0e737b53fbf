// The noise of a reference pair's frames for the view: per frame (hop 2048,
// so frame k is block k) and channel, the long band energies of TEST - REF,
// computed as corvane-analyse --reference computes its noise columns (the
// core's NmrFramer): each difference in single precision taken as the model
// takes a sample, then model/long_band_energy.h under the model's window.
// Keeps the last few frames computed. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/frame_analyser.h"
#include "model/long_band_energy.h"
#include "model/window_type.h"

class NoiseFrames {
public:
    // Frames kept: the frame shown is at most two blocks behind the newest
    // one the model had, so a few cover any display.
    static constexpr int kKept = 8;

    // sampleRate and channels as the model's (checked by the caller).
    // Allocates everything.
    NoiseFrames(int sampleRate, int channels);
    NoiseFrames(const NoiseFrames&) = delete;
    NoiseFrames& operator=(const NoiseFrames&) = delete;

    int bands() const { return bands_; }

    // Frame `index` from the reference's block and the aligned test's block
    // (kFrameLength frames each, interleaved), under the model's window
    // `window`. A window other than the last one's rebuilds the window
    // (allocating); otherwise allocates nothing.
    void compute(const float* reference, const float* test, int64_t index, WindowType window);
    // Channel `channel` of frame `index`: bands() energies, valid until the
    // next compute; nullptr when that frame is not kept.
    const float* noise(int64_t index, int channel) const;
    // Forgets every frame (the window changed under them, or a seek).
    void clear();

private:
    int rate_;
    int channels_;
    std::unique_ptr<FrameAnalyser> model_;  // its window and band widths only
    int bands_;
    LongEnergyScratch scratch_;
    std::vector<float> diff_;     // [kFrameLength]
    std::vector<float> store_;    // [kKept x 2 x bands]
    std::vector<int64_t> index_;  // [kKept] the frame each slot holds, -1 none
};
