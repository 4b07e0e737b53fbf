// The live stream through the analysis core, block by block, and the frame of
// each waterfall layer. Owns the FrameAnalyser and one result copy per layer.
#include "analysis/live_analysis.h"

#include <algorithm>

namespace {

// One frame's results for every channel, in storage of its own.
struct StoredFrame {
    bool valid = false;
    // Its pointers aim at this struct's own vectors, so assigning another frame's whole result
    // here would leave them pointing at that frame's storage; store and copy_from therefore copy
    // field by field.
    FrameResult result{};
    std::vector<float> energy[2], threshold[2], ratio[2];

    // Sets the pointers once. Later writes keep the vectors' sizes, so the buffers stay in place
    // and the pointers hold.
    void allocate(int channels, int bands) {
        result.channels = channels;
        result.bands = bands;
        for (int c = 0; c < channels; ++c) {
            energy[c].assign(bands, 0.0f);
            threshold[c].assign(bands, 0.0f);
            ratio[c].assign(bands, 0.0f);
            result.energy[c] = energy[c].data();
            result.threshold[c] = threshold[c].data();
            result.ratio[c] = ratio[c].data();
        }
    }
    // Takes the block index from the caller because the analyser numbers its frames by its own
    // calls, which fall behind the stream's blocks once some are lost. Index 3 at 44100 Hz gives
    // startSample 6144 and startTime about 0.139 s.
    void store(const FrameResult& r, int64_t index, int sampleRate) {
        result.index = index;
        result.startSample = index * kFrameLength;
        result.startTime = static_cast<double>(result.startSample) / sampleRate;
        for (int c = 0; c < result.channels; ++c) {
            result.blockType[c] = r.blockType[c];
            result.pe[c] = r.pe[c];
            std::copy(r.energy[c], r.energy[c] + result.bands, energy[c].begin());
            std::copy(r.threshold[c], r.threshold[c] + result.bands, threshold[c].begin());
            std::copy(r.ratio[c], r.ratio[c] + result.bands, ratio[c].begin());
        }
        valid = true;
    }
    void copy_from(const StoredFrame& o) {
        valid = o.valid;
        // The old values stay behind an invalid flag, which layer_frame_all checks before handing
        // out the result.
        if (!valid) return;
        result.index = o.result.index;
        result.startSample = o.result.startSample;
        result.startTime = o.result.startTime;
        for (int c = 0; c < result.channels; ++c) {
            result.blockType[c] = o.result.blockType[c];
            result.pe[c] = o.result.pe[c];
            // Both vectors have the same size, so the assignment reuses the buffer that
            // result.energy[c] points to.
            energy[c] = o.energy[c];
            threshold[c] = o.threshold[c];
            ratio[c] = o.ratio[c];
        }
    }
};

// Has static lifetime because bands() returns a reference even when nothing is started.
const std::vector<BandEdges> kNoBands;

}  // namespace

struct LiveAnalysis::State {
    std::unique_ptr<FrameAnalyser> analyser;
    uint64_t seen = 0;       // blocks fed: 0 .. seen - 1
    int64_t lastBlock = -1;  // the block of the model's last call
    StoredFrame latest;      // the newest frame the model delivered
    std::vector<StoredFrame> layers;
    // Mutable so that the const layer_frame can fill it; one view serves all layers.
    mutable FrameResult shown{};  // layer_frame's view of one channel
};

LiveAnalysis::LiveAnalysis() = default;
LiveAnalysis::~LiveAnalysis() = default;

void LiveAnalysis::start(int sampleRate, WindowType windowType, int64_t layers, int channels) {
    live_ = std::make_unique<State>();
    // A hop of kFrameLength makes the frames adjoin without overlap, one per block.
    live_->analyser = std::make_unique<FrameAnalyser>(AnalysisSettings{sampleRate, channels, kFrameLength, windowType});
    const int bands = static_cast<int>(live_->analyser->bands().size());
    live_->latest.allocate(channels, bands);
    live_->layers.resize(static_cast<size_t>(layers));
    for (StoredFrame& f : live_->layers) f.allocate(channels, bands);
}

void LiveAnalysis::stop() { live_.reset(); }

void LiveAnalysis::set_window(WindowType windowType) {
    if (live_ != nullptr) live_->analyser->set_window_type(windowType);
}

WindowType LiveAnalysis::window_type() const {
    return live_ != nullptr ? static_cast<WindowType>(live_->analyser->settings().windowType) : kWindowHann;
}

const std::vector<BandEdges>& LiveAnalysis::bands() const {
    return live_ != nullptr ? live_->analyser->bands() : kNoBands;
}

int LiveAnalysis::channels() const { return live_ != nullptr ? live_->analyser->settings().channels : 0; }

uint64_t LiveAnalysis::seen() const { return live_ != nullptr ? live_->seen : 0; }

// Needs a started analysis. The result that comes back belongs to the block of the previous call,
// so it is stored under lastBlock before that moves on: feeding 5 and then 6 stores frame 5 during
// the second call.
void LiveAnalysis::feed(const float* const* block, uint64_t index) {
    State& live = *live_;
    const FrameResult* r = live.analyser->analyse(block);
    if (r != nullptr) live.latest.store(*r, live.lastBlock, live.analyser->settings().sampleRate);
    live.lastBlock = static_cast<int64_t>(index);
    live.seen = index + 1;
}

void LiveAnalysis::save(LiveCheckpoint& checkpoint) const {
    live_->analyser->save(checkpoint.state);
    checkpoint.block = live_->seen;
    checkpoint.windowType = static_cast<WindowType>(live_->analyser->settings().windowType);
    checkpoint.valid = true;
}

// The next feed delivers the frame of the block before the checkpoint, hence lastBlock: with block
// 10 it becomes 9, and feeding 10 stores frame 9. The window is not applied here;
// checkpoint.windowType holds it for the caller.
void LiveAnalysis::restore(const LiveCheckpoint& checkpoint) {
    State& live = *live_;
    live.analyser->restore(checkpoint.state);
    live.seen = checkpoint.block;
    live.lastBlock = static_cast<int64_t>(checkpoint.block) - 1;
    live.latest.valid = false;
}

void LiveAnalysis::restart() {
    State& live = *live_;
    live.analyser->reset();
    live.seen = 0;
    live.lastBlock = -1;
    live.latest.valid = false;
}

int64_t LiveAnalysis::latest_index() const {
    return live_ != nullptr && live_->latest.valid ? live_->latest.result.index : -1;
}

void LiveAnalysis::step(const float* const* history, uint64_t sequence, int32_t layer) {
    State& live = *live_;
    const int channels = live.analyser->settings().channels;
    // With seen 5 and sequence 9, blocks 7 and 8 are fed, while 5 and 6 are no longer in the
    // history. Feeding 8 then delivers frame 7, the one this layer wants. When sequence equals
    // seen nothing is fed, and the newest frame may still match.
    if (sequence > live.seen) {
        // The history holds blocks sequence - 2 (first half) and sequence - 1.
        const uint64_t first = std::max(live.seen, sequence >= 2 ? sequence - 2 : 0);
        for (uint64_t block = first; block < sequence; ++block) {
            // The newest block is the history's second half, the one before it the first.
            const int64_t offset = block + 1 == sequence ? kFrameLength : 0;
            const float* samples[2] = {history[0] + offset, channels > 1 ? history[1] + offset : nullptr};
            feed(samples, block);
        }
    }
    StoredFrame& stored = live.layers[static_cast<size_t>(layer)];
    // The index test also clears the layer when sequence lies behind what was fed, and the first
    // test keeps sequence - 2 from wrapping below zero.
    const bool whole =
        sequence >= 2 && live.latest.valid && live.latest.result.index == static_cast<int64_t>(sequence - 2);
    if (whole) {
        stored.copy_from(live.latest);
    } else {
        stored.valid = false;
    }
}

const FrameResult* LiveAnalysis::layer_frame_all(int64_t layer) const {
    if (live_ == nullptr) return nullptr;
    const StoredFrame& f = live_->layers[static_cast<size_t>(layer)];
    return f.valid ? &f.result : nullptr;
}

// The view copies the frame's index and times but only points at the layer's band arrays, so
// storing that layer again changes what it shows. A one-channel frame is returned directly,
// whatever channel is asked for.
const FrameResult* LiveAnalysis::layer_frame(int64_t layer, int channel) const {
    const FrameResult* all = layer_frame_all(layer);
    if (all == nullptr || all->channels == 1) return all;
    const int c = std::clamp(channel, 0, all->channels - 1);
    FrameResult& v = live_->shown;
    v = *all;
    v.channels = 1;
    v.blockType[0] = all->blockType[c];
    v.pe[0] = all->pe[c];
    v.energy[0] = all->energy[c];
    v.threshold[0] = all->threshold[c];
    v.ratio[0] = all->ratio[c];
    return &v;
}
