// A reference and a test signal on the reference's frames: the model's view
// of the reference and the noise (test - reference) per band. Owns both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "analysis/frame_analyser.h"
#include "model/long_band_energy.h"

// One frame of a comparison. reference: the model's result for the
// reference's frame, exactly what SignalFramer gives for the reference alone
// (index, times, block types, PE, energies, thresholds). Per channel c and
// band b:
// - noise[c][b]: the long band energy of the noise frame, bit for bit the
//   FrameResult::energy the analyser would report were the noise signal
//   analysed (model/long_band_energy.h);
// - nmr[c][b]: nmr_db(noise, threshold) (analysis/band_db.h), dB.
// The arrays belong to the framer and stay valid during the sink's call.
struct NmrFrame {
    const FrameResult* reference;
    const float* noise[2];
    const float* nmr[2];
};

// Frame k covers samples k * hop .. k * hop + 2047 of the reference, as
// SignalFramer frames it (a frame for every start below the reference's
// length), and the same samples of the test. The test arrives aligned: its
// sample i is the same instant as the reference's sample i (the caller has
// applied the delay and counts the test as 0 where it has no samples).
// Past the reference's end the reference counts as 0 and the test has what
// finish() is handed. The noise is test - reference sample by sample in
// single precision, each difference then taken as the model takes a sample
// (model_sample). The reference's samples the model cannot take are counted
// in replaced(), as SignalFramer counts them.
//
// Memory is one frame of the reference and two of the noise per channel (the
// tail), whatever the length; the constructor allocates everything, push and
// finish allocate nothing. The sink receives frames in order.
class NmrFramer {
public:
    using Sink = std::function<void(const NmrFrame&)>;

    // Validates settings as FrameAnalyser does (std::invalid_argument).
    explicit NmrFramer(const AnalysisSettings& settings);

    const AnalysisSettings& settings() const { return analyser_.settings(); }
    const std::vector<BandEdges>& bands() const { return analyser_.bands(); }

    // Appends `frames` samples of both signals, interleaved
    // (data[i * channels + c]).
    void push_interleaved(const float* reference, const float* test, size_t frames, const Sink& sink);
    // Ends the reference. testTail: the test's `tailFrames` samples right
    // after the last pushed (interleaved; none where the test has ended),
    // which the frames still open run into: the first kFrameLength - 1 at
    // most are used, the rest ignored. Then the model's final call. After it a
    // new pair may be pushed.
    void finish(const float* testTail, size_t tailFrames, const Sink& sink);

    int64_t samples_pushed() const { return pushed_; }
    const ReplacedSamples& replaced() const { return analyser_.replaced(); }
    // The test's samples, indexed as the reference's, whose difference from
    // a reference sample the model takes is one it does not (a NaN, an
    // infinity, magnitude 2^31 or more), so that the noise there is 0; those
    // of the tail up to the last frame's end included. Like replaced(): the
    // current pair's; after finish, the pair's it ended, until the next push.
    const ReplacedSamples& test_replaced() const { return testReplaced_; }

private:
    void analyse_buffered(const Sink& sink);
    void note_test(int64_t at);
    void deliver(const FrameResult* r, const Sink& sink);
    float* noise_column(int64_t frame, int channel);  // [bands]

    FrameAnalyser analyser_;
    LongEnergyScratch scratch_;
    int channels_;
    int bands_;
    std::vector<float> reference_;  // [channels x 2048] the next frame's
    // [channels x 4096] the noise from the next frame's start, taken as the
    // model takes a sample; 0 past testFill_.
    std::vector<float> noise_;
    std::vector<float> noiseStore_;  // [2 x 2 x bands] frames k and k - 1, by k % 2
    std::vector<float> nmr_;         // [2 x bands]
    const float* channel_[2];        // into reference_
    int fill_ = 0;                   // reference samples of the next frame buffered
    int testFill_ = 0;               // noise samples buffered from its start
    int64_t framed_ = 0;             // frames handed to the analyser
    int64_t pushed_ = 0;
    ReplacedSamples testReplaced_;
};
