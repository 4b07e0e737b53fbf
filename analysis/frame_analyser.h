// One model call per frame, with the model's delayed results handed out
// attached to the frame they describe. Owns the model and all result storage.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/band_table.h"
#include "model/vesk_pam.h"

// What an analysis runs with. sampleRate: one of the model's 12 rates;
// channels: 1 or 2 (the model's two slots, so a stereo pair's block types are
// coupled); hop: 1 .. 2048 samples between frame starts; windowType: the
// model's window, 0 Hann, 1 Hamming, 2 Blackman, 3 rectangular (the
// WindowType codes of model/window_type.h).
struct AnalysisSettings {
    int sampleRate = 44100;
    int channels = 1;
    int hop = 1024;
    int windowType = 0;
};

constexpr int kFrameLength = 2048;  // samples per channel that one frame covers
constexpr int kMaxHop = kFrameLength;

// The largest magnitude a sample may have for the model to stay finite,
// exclusive: 2^31 times full scale. The model's widest single-precision
// values are products of three transform values (the unpredictability's
// prediction from the two previous transforms: (b + a) * (r2 + i2),
// r2 * a, m1 * m1 * m2), each at most M^3 for a frame whose lines are at
// most M in magnitude. A line is at most the sum of the windowed samples'
// magnitudes, 2048 |x| with the rectangular window, so |x| < 2^31 keeps
// M <= 2^42 and every such product at most 2^126, below FLT_MAX (about
// 2^128); the energies and sums over lines are squares, far below. A frame
// of samples at 2^32 under the rectangular window already overflows them.
constexpr float kMaxModelSample = 0x1p31f;

// Whether the model takes sample x as it is: its magnitude is below
// kMaxModelSample (false for NaN and the infinities).
inline bool model_takes(float x) { return std::fabs(x) < kMaxModelSample; }

// A sample as the model gets it: x when the model takes it, else 0, so that
// one bad sample cannot leave infinities or NaNs in any result or in the
// model's state.
inline float model_sample(float x) { return model_takes(x) ? x : 0.0f; }

// The samples of a signal that the analyser replaced by 0 (model_sample):
// how many, each sample of each channel counted once however many frames it
// lies in, and the index (per channel, from the signal's start) of the
// earliest, -1 while there is none.
struct ReplacedSamples {
    int64_t count = 0;
    int64_t first = -1;
};

// The model's view of frame `index`, which covers samples startSample ..
// startSample + 2047 of each channel. Per channel c < channels, and per long
// band b < bands (the bands of long_band_table):
// - blockType[c]: 0 normal, 1 start, 2 short, 3 stop, decided with the next
//   frame as look-ahead;
// - pe[c]: perceptual entropy (the long block's, or the sum of the eight
//   short blocks' when the frame is short);
// - energy[c][b], threshold[c][b]: the band's energy and masking threshold,
//   the model's single-precision values (powers of the 2048-point transform);
// - ratio[c][b]: the masking ratio the model delivers for every line of the
//   band, threshold / energy limited to [1e-6, 1] (1 for a band of zero energy).
// The arrays belong to the analyser and stay valid until its next call.
struct FrameResult {
    int64_t index;
    int64_t startSample;
    double startTime;  // startSample / sampleRate, seconds
    int channels;
    int bands;
    long blockType[2];
    float pe[2];
    const float* energy[2];
    const float* threshold[2];
    const float* ratio[2];
};

// An analyser between two frames, as save() leaves it: the model's state,
// the frame count and the replaced samples (not the window, a setting).
struct AnalyserState {
    PamState model;
    int64_t calls = 0;
    bool stale = false;
    ReplacedSamples replaced;
};

// Lifecycle: the constructor validates the settings (std::invalid_argument
// with a message naming the bad value: a rate outside the 12, which names
// them, channels other than 1 or 2, a hop outside 1 .. 2048, a window outside
// 0 .. 3) and allocates everything; analyse and flush allocate nothing. One
// thread at a time.
class FrameAnalyser {
public:
    explicit FrameAnalyser(const AnalysisSettings& settings);
    ~FrameAnalyser();
    FrameAnalyser(const FrameAnalyser&) = delete;
    FrameAnalyser& operator=(const FrameAnalyser&) = delete;

    const AnalysisSettings& settings() const { return settings_; }
    const std::vector<BandEdges>& bands() const { return bands_; }
    // The model the frames go to, for reading its window and tables (see
    // model/long_band_energy.h); valid until the next analyse or reset, which
    // may build a fresh one.
    const VeskPAM& model() const { return *model_; }

    // Analyses the next frame, frame[c] holding channel c's 2048 samples, and
    // returns the result of the frame before it: nullptr for the first frame,
    // whose call delivers only the model's start state. Frame k is taken to
    // hold samples k * hop .. k * hop + 2047; each sample passes through
    // model_sample, and the ones replaced are counted in replaced().
    const FrameResult* analyse(const float* const* frame);
    // After the last frame: one call with a frame of zeros, returning the last
    // frame's result (nullptr when no frame was analysed). The next analyse
    // starts a new signal at frame 0 with a fresh model.
    const FrameResult* flush();
    // Back to the state of construction: a fresh model, frame 0 next, no
    // replaced samples.
    void reset();
    // The model's window from the next frame on (0 .. 3 as in the settings,
    // std::invalid_argument otherwise); kept across reset. Allocates nothing.
    void set_window_type(int windowType);

    // The analyser between frames, copied out and back: after restore(s) the
    // next analyse calls return exactly what they returned after the save()
    // that filled s, also on another analyser of the same rate and channels.
    // Allocates on the first save into an empty state only.
    void save(AnalyserState& state) const;
    void restore(const AnalyserState& state);

    // The samples replaced in the current signal; after flush, those of the
    // signal it ended, until the next analyse or reset.
    const ReplacedSamples& replaced() const { return replaced_; }

private:
    enum BandKind { kEnergy, kThreshold, kRatio };

    const FrameResult* call(const float* samples);
    float* bandColumn(BandKind kind, int channel);  // [bands] in bandStore_

    AnalysisSettings settings_;
    std::vector<BandEdges> bands_;
    std::unique_ptr<VeskPAM> model_;
    int64_t calls_ = 0;             // model calls on the current signal
    bool stale_ = false;            // flushed: the next frame starts a new signal
    std::vector<float> frame_;      // [2 x 2048] channel-major model input
    std::vector<float> zeros_;      // [2 x 2048]
    std::vector<float> lineRatio_;  // [2 x 1024] the model's per-line output
    std::vector<float> bandStore_;  // [3 x 2 x bands] energy, threshold, ratio
    FrameResult result_{};
    ReplacedSamples replaced_;
};
