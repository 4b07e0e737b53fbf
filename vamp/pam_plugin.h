// The Vamp plugin corvane:pam: the analysis core's frames as Vamp features.
// Owns one FrameAnalyser; the host's blocks are the frames, unchanged.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <vamp-sdk/Plugin.h>

#include "analysis/frame_analyser.h"

// Input: time-domain blocks of exactly 2048 samples (the model's frame), one
// or two channels, at one of the model's 12 sampling rates, stepped by any
// step from 1 to 2048 (1024 preferred). Block k is frame k: each process()
// call hands the core one frame and returns the features of the frame before
// it; getRemainingFeatures() returns the last frame's, from the core's flush.
//
// Outputs, in this order (their indices in a FeatureSet):
//   0 pe         perceptual entropy, bits
//   1 blocktype  0 normal, 1 start, 2 short, 3 stop; the label names it
//   2 smr        signal-to-mask ratio per long band, dB: -10 log10 of the
//                model's delivered masking ratio, 0 .. 60
//   3 energy     band energy, dB: 10 log10 of the model's value
//   4 threshold  band masking threshold, dB: 10 log10 of the model's value
//   5 shortblocks  one region per run of frames the model makes short
//                (block type 2), labelled "short", no value
//   6 pelabels   the PE of each frame as a label: one value, the sum over
//                the channels, and the label its whole number of bits
// Energies, thresholds and ratios in dB by analysis/band_db.h's rules:
// below 1e-20 (exact zeros included) -200 dB, so every value is finite and
// plottable.
//
// Channels are bins of one feature: pe and blocktype have one bin per
// channel ("Channel 1", "Channel 2"); the band outputs have bands x channels
// bins, channel 1's bands first. Before initialise() the descriptors assume
// one channel and the preferred step; afterwards they describe the channel
// count and step the host chose.
//
// Outputs 0 to 4 are FixedSampleRate at rate / step with explicit
// timestamps: a feature carries its frame's start, the first block's
// timestamp plus the core's startSample / rate. Outputs 5 and 6 are for hosts
// that take only VariableSampleRate outputs of at most one bin and show
// them as labels (Audacity): a shortblocks region starts at its first short
// frame's start and lasts run length x step, and comes with the first frame
// after the run that is not short (or from getRemainingFeatures); a pelabels
// feature carries its frame's start.
class PamPlugin : public Vamp::Plugin {
public:
    static constexpr size_t kPreferredStep = 1024;

    enum Output { kPe, kBlockType, kSmr, kEnergy, kThreshold, kShortBlocks, kPeLabels };

    explicit PamPlugin(float inputSampleRate);
    ~PamPlugin() override;

    std::string getIdentifier() const override;
    std::string getName() const override;
    std::string getDescription() const override;
    std::string getMaker() const override;
    std::string getCopyright() const override;
    int getPluginVersion() const override;

    InputDomain getInputDomain() const override { return TimeDomain; }
    size_t getPreferredBlockSize() const override { return kFrameLength; }
    size_t getPreferredStepSize() const override { return kPreferredStep; }
    size_t getMinChannelCount() const override { return 1; }
    size_t getMaxChannelCount() const override { return 2; }

    ParameterList getParameterDescriptors() const override;
    float getParameter(std::string identifier) const override;
    void setParameter(std::string identifier, float value) override;

    OutputList getOutputDescriptors() const override;

    bool initialise(size_t channels, size_t stepSize, size_t blockSize) override;
    void reset() override;
    FeatureSet process(const float* const* inputBuffers, Vamp::RealTime timestamp) override;
    FeatureSet getRemainingFeatures() override;

private:
    FeatureSet features(const FrameResult* r);
    // Ends an open run of short frames: its region into `set`.
    void end_short_run(FeatureSet& set);
    Vamp::RealTime frame_time(int64_t startSample) const;

    int rate_;                      // the input rate when it is a whole number, else 0
    std::vector<BandEdges> bands_;  // empty when the rate is not one of the model's
    int windowType_ = 0;
    int channels_ = 1;
    size_t step_ = kPreferredStep;
    std::unique_ptr<FrameAnalyser> analyser_;
    bool haveOrigin_ = false;
    Vamp::RealTime origin_;    // timestamp of the first block since reset
    int64_t shortStart_ = -1;  // first sample of the open run of short frames, -1 for none
    int64_t shortFrames_ = 0;  // frames in that run
};
