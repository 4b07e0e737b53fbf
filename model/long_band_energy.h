// A frame's long band energies as VeskPAM computes them, without a model
// call: for signals the model does not analyse, such as a coding error.
#pragma once

#include <memory>
#include <vector>

class VeskFFT;
class VeskPAM;

// What long_band_energy works in, owned by the caller: a 2048-point VeskFFT
// (its tables are those of the model's own engine, built the same way) and
// the transform's buffers. The constructor allocates everything; one
// computation at a time per scratch.
class LongEnergyScratch {
public:
    LongEnergyScratch();
    ~LongEnergyScratch();
    LongEnergyScratch(const LongEnergyScratch&) = delete;
    LongEnergyScratch& operator=(const LongEnergyScratch&) = delete;

private:
    friend void long_band_energy(const VeskPAM& model, const float* x, LongEnergyScratch& scratch, float* energy);
    std::unique_ptr<VeskFFT> fft_;
    std::vector<float> buf_;    // [4096] the transform, split layout
    std::vector<float> power_;  // [1024] line powers
};

// energy[b], b < model.numSfbL: the energies of the long bands of frame x
// (2048 samples), bit for bit what the model's long path stores in enL for
// the same samples (what enOutL and FrameResult::energy deliver one call
// later): x times the model's long window fftWinL, the 2048-point transform,
// the line powers re^2 + im^2 and each band's lines summed from its first,
// all in single precision. Reads the model's window and band widths only;
// the model's state, its engines and its scratch are not touched, so the
// model may be called between two of these. Allocates nothing. x takes what
// the model takes (see FrameAnalyser's model_sample).
void long_band_energy(const VeskPAM& model, const float* x, LongEnergyScratch& scratch, float* energy);
