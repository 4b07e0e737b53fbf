// corvane:pam over the analysis core: descriptors, the settings a host may
// choose, and each frame's result turned into features.
#include "vamp/pam_plugin.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <stdexcept>

#include "analysis/band_db.h"
#include "model/window_type.h"

using Vamp::RealTime;

namespace {

// Indexed by the block type number itself, so the order is fixed: features() looks names up here
// after a range check, and end_short_run() takes entry 2 for its region label.
const char* const kBlockTypeNames[] = {"normal", "start", "short", "stop"};

// A refusal is one line on standard error, naming the plugin.
bool refuse(const std::string& why) {
    // The constant false result lets initialise() report and fail in one return statement;
    // process() ignores it and returns an empty set instead.
    std::cerr << "corvane:pam: " << why << '\n';
    return false;
}

// "0-86 Hz": the band's edges, rounded to whole hertz (halves away from zero).
std::string band_name(const BandEdges& b) {
    return std::to_string(std::lround(b.lowHz)) + "-" + std::to_string(std::lround(b.highHz)) + " Hz";
}

std::string channel_name(int c) { return "Channel " + std::to_string(c + 1); }

}  // namespace

// A rate that is not a positive whole number below 1e7 becomes 0, which initialise() later
// refuses. NaN fails the floor comparison and infinity fails the upper bound, so the cast to int
// only sees values that fit: 44100 is kept, 44100.5 gives 0.
PamPlugin::PamPlugin(float inputSampleRate)
    : Plugin(inputSampleRate),
      rate_(std::floor(inputSampleRate) == inputSampleRate && inputSampleRate > 0 && inputSampleRate < 1e7f
                ? static_cast<int>(inputSampleRate)
                : 0) {
    // Construction has to succeed even for a rate without a band table, because a host can ask for
    // descriptors before it calls initialise().
    try {
        bands_ = long_band_table(rate_);
    } catch (const std::invalid_argument&) {
        // initialise() refuses the rate and says why; the descriptors have no bands.
    }
}

PamPlugin::~PamPlugin() = default;

// Hosts and saved sessions look the plugin up by this string, so changing it breaks them; the
// display name below can change freely.
std::string PamPlugin::getIdentifier() const { return "pam"; }
std::string PamPlugin::getName() const { return "Corvane Psychoacoustic Model"; }
std::string PamPlugin::getDescription() const {
    return "Corvane's psychoacoustic model (the structure of ISO/IEC 11172-3 model 2, reported in "
           "the long scalefactor bands of ISO/IEC 13818-7) over 2048-sample frames: perceptual "
           "entropy, block type, and per band the signal-to-mask ratio, energy and masking "
           "threshold. Each feature is stamped with the start of its frame.";
}
std::string PamPlugin::getMaker() const { return "Corvane"; }
std::string PamPlugin::getCopyright() const { return "Copyright the Corvane developers"; }
int PamPlugin::getPluginVersion() const { return 1; }

PamPlugin::ParameterList PamPlugin::getParameterDescriptors() const {
    ParameterDescriptor window;
    window.identifier = "window";
    window.name = "Window";
    window.description = "The analysis window of the model's 2048-point and 256-point transforms";
    window.minValue = 0;
    window.maxValue = kWindowTypes - 1;
    window.defaultValue = kWindowHann;
    window.isQuantized = true;
    window.quantizeStep = 1;
    // A host pairs value names with the quantized steps from minValue upwards, so the order of
    // kWindowNames has to follow the window type numbers.
    for (const WindowNames& names : kWindowNames) window.valueNames.push_back(names.title);
    return {window};
}

float PamPlugin::getParameter(std::string identifier) const {
    return identifier == "window" ? static_cast<float>(windowType_) : 0.0f;
}

// Unknown identifiers and non-finite values leave the setting alone. Others are rounded, then
// limited to the valid window types, so -3 becomes 0. The choice reaches the analysis only through
// initialise(), which copies it into the settings; an analyser already running keeps its window.
void PamPlugin::setParameter(std::string identifier, float value) {
    if (identifier != "window" || !std::isfinite(value)) return;
    const long w = std::lround(value);
    windowType_ = static_cast<int>(w < 0 ? 0 : w >= kWindowTypes ? kWindowTypes - 1 : w);
}

PamPlugin::OutputList PamPlugin::getOutputDescriptors() const {
    OutputDescriptor frame;
    frame.hasFixedBinCount = true;
    frame.sampleType = OutputDescriptor::FixedSampleRate;
    // At 44100 Hz and a step of 1024 this is about 43.07 features per second. Before initialise()
    // step_ is the preferred step.
    frame.sampleRate = m_inputSampleRate / static_cast<float>(step_);
    frame.hasDuration = false;

    std::vector<std::string> channelBins;
    for (int c = 0; c < channels_; ++c) channelBins.push_back(channel_name(c));
    // Channels are the outer loop and bands the inner one, the same nesting in which features()
    // pushes its values; changing one without the other would put names on the wrong bins. With an
    // unsupported rate the list is empty and the band outputs report zero bins.
    std::vector<std::string> bandBins;
    for (int c = 0; c < channels_; ++c)
        for (const BandEdges& b : bands_)
            bandBins.push_back(channels_ == 1 ? band_name(b) : "Ch " + std::to_string(c + 1) + ": " + band_name(b));
    const std::string binsText =
        " One bin per long band, named by its frequency range; with two channels, channel 1's "
        "bands, then channel 2's.";
    const std::string floorText = " Values below 1e-20, zero included, read -200 dB.";

    OutputDescriptor pe = frame;
    pe.identifier = "pe";
    pe.name = "Perceptual Entropy";
    pe.description =
        "Perceptual entropy of each frame: the long block's, or the sum of the eight "
        "short blocks' when the frame is short. One bin per channel.";
    pe.unit = "bits";
    pe.binCount = channels_;
    pe.binNames = channelBins;

    OutputDescriptor type = frame;
    type.identifier = "blocktype";
    type.name = "Block Type";
    type.description =
        "The model's block type for each frame, decided with the next frame as "
        "look-ahead: 0 normal, 1 start, 2 short, 3 stop; the label names it. One "
        "bin per channel; the two channels of a stereo pair switch together.";
    type.unit = "";
    type.binCount = channels_;
    type.binNames = channelBins;
    type.hasKnownExtents = true;
    type.minValue = 0;
    type.maxValue = 3;
    type.isQuantized = true;
    type.quantizeStep = 1;

    OutputDescriptor smr = frame;
    smr.identifier = "smr";
    smr.name = "Signal-to-Mask Ratio";
    smr.description =
        "Signal-to-mask ratio of each long scalefactor band: -10 log10 of the masking "
        "ratio the model delivers (threshold / energy, limited to 1e-6 .. 1), so 0 "
        "to 60 dB; 0 dB for a masked or empty band." +
        binsText;
    smr.unit = "dB";
    smr.binCount = bandBins.size();
    smr.binNames = bandBins;
    smr.hasKnownExtents = true;
    smr.minValue = 0;
    smr.maxValue = 60;

    OutputDescriptor energy = frame;
    energy.identifier = "energy";
    energy.name = "Band Energy";
    energy.description =
        "Energy of each long scalefactor band as the model holds it: 10 log10 of "
        "the sum of the squared magnitudes of the band's lines of the windowed "
        "2048-point transform, samples in [-1, 1]." +
        binsText + floorText;
    energy.unit = "dB";
    energy.binCount = bandBins.size();
    energy.binNames = bandBins;

    // Starts from energy rather than frame, so it inherits the dB unit, the bin count and the bin
    // names.
    OutputDescriptor threshold = energy;
    threshold.identifier = "threshold";
    threshold.name = "Masking Threshold";
    threshold.description =
        "Masking threshold of each long scalefactor band as the model holds "
        "it, on the energy's scale: 10 log10 of the model's value." +
        binsText + floorText;

    // For label tracks: variable rate, at most one bin, stamped per frame.
    OutputDescriptor labels;
    labels.hasFixedBinCount = true;
    labels.sampleType = OutputDescriptor::VariableSampleRate;
    labels.sampleRate = m_inputSampleRate;  // stamps fall on whole samples

    OutputDescriptor shortBlocks = labels;
    shortBlocks.identifier = "shortblocks";
    shortBlocks.name = "Short Blocks";
    shortBlocks.description =
        "One region per run of frames the model analyses as short blocks (block "
        "type 2), from the first such frame's start for run length x step, "
        "labelled \"short\": where a coder would switch to short windows, "
        "around attacks. The start and stop frames on either side are not in "
        "it. Both channels of a stereo pair switch together.";
    shortBlocks.unit = "";
    // With no bins a feature is only a time, a duration and a label.
    shortBlocks.binCount = 0;
    shortBlocks.hasDuration = true;

    OutputDescriptor peLabels = labels;
    peLabels.identifier = "pelabels";
    peLabels.name = "Perceptual Entropy Labels";
    peLabels.description =
        "The perceptual entropy of each frame as one value at the frame's start, "
        "labelled with its whole number of bits; with two channels the sum of "
        "both (the per-channel values are in the output pe).";
    peLabels.unit = "bits";
    peLabels.binCount = 1;
    peLabels.hasDuration = false;

    // A host matches this list by position to the keys of the FeatureSet, so the order must stay
    // that of the Output enum.
    return {pe, type, smr, energy, threshold, shortBlocks, peLabels};
}

bool PamPlugin::initialise(size_t channels, size_t stepSize, size_t blockSize) {
    // Dropped before any check, so after a refusal process() finds no analyser, rather than
    // running on with the settings of an earlier call.
    analyser_.reset();
    if (blockSize != static_cast<size_t>(kFrameLength))
        return refuse("block size " + std::to_string(blockSize) +
                      " refused: the model analyses frames of 2048 samples");
    if (channels < getMinChannelCount() || channels > getMaxChannelCount())
        return refuse(std::to_string(channels) + " channels refused: the model analyses 1 or 2");
    if (stepSize < 1 || stepSize > static_cast<size_t>(kMaxHop))
        return refuse("step size " + std::to_string(stepSize) + " refused: it must be 1 to 2048 samples");
    // Tested here rather than left to the core because rate_ has already lost the original value;
    // the message needs m_inputSampleRate.
    if (rate_ == 0) {
        char s[160];
        std::snprintf(s, sizeof s,
                      "sampling rate %g Hz is not supported: the model's rates are whole numbers "
                      "of hertz",
                      m_inputSampleRate);
        return refuse(s);
    }

    AnalysisSettings settings;
    settings.sampleRate = rate_;
    settings.channels = static_cast<int>(channels);
    settings.hop = static_cast<int>(stepSize);
    settings.windowType = windowType_;
    try {
        // The core makes its own checks on the settings and throws; its text becomes the refusal
        // line.
        analyser_ = std::make_unique<FrameAnalyser>(settings);
    } catch (const std::invalid_argument& e) {
        return refuse(e.what());
    }
    // Stored only once the analyser exists, so a refused call leaves the descriptors on their
    // previous channel count and step.
    channels_ = settings.channels;
    step_ = stepSize;
    haveOrigin_ = false;
    shortStart_ = -1;
    return true;
}

// Keeps the channels, step and window. An open short run is discarded without a region, and the
// next block's timestamp becomes the new origin.
void PamPlugin::reset() {
    if (analyser_) analyser_->reset();
    haveOrigin_ = false;
    shortStart_ = -1;
}

PamPlugin::FeatureSet PamPlugin::process(const float* const* inputBuffers, RealTime timestamp) {
    if (!analyser_) {
        refuse("process() called before a successful initialise()");
        return {};
    }
    // Only the first block's timestamp is used; later ones are ignored, and times are counted from
    // this origin by the core's sample positions.
    if (!haveOrigin_) {
        origin_ = timestamp;
        haveOrigin_ = true;
    }
    return features(analyser_->analyse(inputBuffers));
}

PamPlugin::FeatureSet PamPlugin::getRemainingFeatures() {
    if (!analyser_) return {};
    // The flushed frame goes first because it may extend or close the open run. end_short_run()
    // then emits a run that reaches the end of the input, and adds nothing if the run is already
    // closed.
    FeatureSet last = features(analyser_->flush());
    end_short_run(last);
    haveOrigin_ = false;
    return last;
}

// Needs a nonzero rate_, which holds because an analyser exists only after initialise() has
// refused 0. With an origin of 2 s at 44100 Hz, sample 44100 gives 3 s.
RealTime PamPlugin::frame_time(int64_t startSample) const {
    return origin_ + RealTime::frame2RealTime(static_cast<long>(startSample), static_cast<unsigned>(rate_));
}

void PamPlugin::end_short_run(FeatureSet& set) {
    if (shortStart_ < 0) return;
    Feature region;
    region.hasTimestamp = true;
    region.timestamp = frame_time(shortStart_);
    region.hasDuration = true;
    // Counts steps, not whole 2048-sample frames, so the region ends where the next frame starts:
    // 3 frames at a step of 1024 are 3072 samples, 64 ms at 48000 Hz.
    region.duration = RealTime::frame2RealTime(static_cast<long>(shortFrames_ * static_cast<int64_t>(step_)),
                                               static_cast<unsigned>(rate_));
    region.label = kBlockTypeNames[2];
    set[kShortBlocks].push_back(std::move(region));
    // Marks the run as closed; shortFrames_ can stay as it is, since features() zeroes it when a
    // run opens.
    shortStart_ = -1;
}

PamPlugin::FeatureSet PamPlugin::features(const FrameResult* r) {
    FeatureSet set;
    // With no result from the core the set is empty and an open short run stays open.
    if (!r) return set;

    Feature frame;
    frame.hasTimestamp = true;
    frame.timestamp = frame_time(r->startSample);
    const size_t bins = static_cast<size_t>(r->channels) * static_cast<size_t>(r->bands);

    Feature pe = frame;
    Feature type = frame;
    Feature smr = frame, energy = frame, threshold = frame;
    smr.values.reserve(bins);
    energy.values.reserve(bins);
    threshold.values.reserve(bins);
    for (int c = 0; c < r->channels; ++c) {
        pe.values.push_back(r->pe[c]);
        type.values.push_back(static_cast<float>(r->blockType[c]));
        for (int b = 0; b < r->bands; ++b) {
            smr.values.push_back(smr_db(r->ratio[c][b]));
            energy.values.push_back(power_db(r->energy[c][b]));
            threshold.values.push_back(power_db(r->threshold[c][b]));
        }
    }
    // Channel 1 names the feature for both channels, as a stereo pair switches together. The check
    // guards the array: a type outside 0 to 3 is still sent as a value, without a label.
    if (r->blockType[0] >= 0 && r->blockType[0] <= 3) type.label = kBlockTypeNames[r->blockType[0]];

    set[kPe].push_back(std::move(pe));
    set[kBlockType].push_back(std::move(type));
    set[kSmr].push_back(std::move(smr));
    set[kEnergy].push_back(std::move(energy));
    set[kThreshold].push_back(std::move(threshold));

    // Also follows channel 1 alone. With types 1, 2, 2, 3 at a step of 1024 from sample 0, the run
    // opens at 1024, counts two frames, and the frame of type 3 closes it with a region from 1024
    // to 3072. An open run is marked by shortStart_ not being negative, so start samples must be 0
    // or more.
    if (r->blockType[0] == 2) {
        if (shortStart_ < 0) {
            shortStart_ = r->startSample;
            shortFrames_ = 0;
        }
        ++shortFrames_;
    } else {
        end_short_run(set);
    }
    Feature peLabel = frame;
    float bits = 0.0f;
    for (int c = 0; c < r->channels; ++c) bits += r->pe[c];
    peLabel.values.push_back(bits);
    // lround has no defined result for NaN or infinity, so such a sum goes out unlabelled.
    // Channels of 1200.4 and 800.3 bits give the label 2001.
    if (std::isfinite(bits)) peLabel.label = std::to_string(std::lround(bits));
    set[kPeLabels].push_back(std::move(peLabel));
    return set;
}
