// The live stream through the analysis core, block by block, and the frame of
// each waterfall layer. Owns the FrameAnalyser and one result copy per layer.
#include "app/live_analysis.h"

#include <algorithm>
#include <memory>

#include "app/globals.h"

namespace {

// One frame's results, in storage of its own.
struct StoredFrame {
    bool valid = false;
    FrameResult result{};
    std::vector<float> energy, threshold, ratio;

    void allocate(int bands) {
        energy.assign(bands, 0.0f);
        threshold.assign(bands, 0.0f);
        ratio.assign(bands, 0.0f);
        result.channels = 1;
        result.bands = bands;
        result.energy[0] = energy.data();
        result.threshold[0] = threshold.data();
        result.ratio[0] = ratio.data();
    }
    void store(const FrameResult& r, int64_t index) {
        result.index = index;
        result.startSample = index * g_bufferSize;
        result.startTime = static_cast<double>(result.startSample) / g_sampleRate;
        result.blockType[0] = r.blockType[0];
        result.pe[0] = r.pe[0];
        std::copy(r.energy[0], r.energy[0] + result.bands, energy.begin());
        std::copy(r.threshold[0], r.threshold[0] + result.bands, threshold.begin());
        std::copy(r.ratio[0], r.ratio[0] + result.bands, ratio.begin());
        valid = true;
    }
    void copy_from(const StoredFrame& o) {
        valid = o.valid;
        if (!valid) return;
        result.index = o.result.index;
        result.startSample = o.result.startSample;
        result.startTime = o.result.startTime;
        result.blockType[0] = o.result.blockType[0];
        result.pe[0] = o.result.pe[0];
        energy = o.energy;
        threshold = o.threshold;
        ratio = o.ratio;
    }
};

struct Live {
    std::unique_ptr<FrameAnalyser> analyser;
    uint64_t seen = 0;         // history sequence fed up to: blocks 0 .. seen - 1
    int64_t lastBlock = -1;    // the block of the model's last call
    StoredFrame latest;        // the newest frame the model delivered
    std::vector<StoredFrame> layers;
};

Live* s_live = nullptr;
const std::vector<BandEdges> kNoBands;

}  // namespace

void live_analysis_start(int windowType, int64_t layers) {
    live_analysis_stop();
    s_live = new Live;
    s_live->analyser = std::make_unique<FrameAnalyser>(AnalysisSettings{g_sampleRate, 1, kFrameLength, windowType});
    const int bands = static_cast<int>(s_live->analyser->bands().size());
    s_live->latest.allocate(bands);
    s_live->layers.resize(static_cast<size_t>(layers));
    for (StoredFrame& f : s_live->layers) f.allocate(bands);
}

void live_analysis_stop() {
    delete s_live;
    s_live = nullptr;
}

void live_analysis_set_window(int windowType) {
    if (s_live != nullptr) s_live->analyser->set_window_type(windowType);
}

const std::vector<BandEdges>& live_bands() { return s_live != nullptr ? s_live->analyser->bands() : kNoBands; }

void live_analysis_step(const float* history, uint64_t sequence, int32_t layer) {
    Live& live = *s_live;
    if (sequence > live.seen) {
        // The history holds blocks sequence - 2 (first half) and sequence - 1.
        const uint64_t first = std::max(live.seen, sequence >= 2 ? sequence - 2 : 0);
        for (uint64_t block = first; block < sequence; ++block) {
            const float* samples = history + (block + 1 == sequence ? g_bufferSize : 0);
            const FrameResult* r = live.analyser->analyse(&samples);
            if (r != nullptr) live.latest.store(*r, live.lastBlock);
            live.lastBlock = static_cast<int64_t>(block);
        }
        live.seen = sequence;
    }
    StoredFrame& stored = live.layers[static_cast<size_t>(layer)];
    const bool whole = sequence >= 2 && live.latest.valid &&
                       live.latest.result.index == static_cast<int64_t>(sequence - 2);
    if (whole) {
        stored.copy_from(live.latest);
    } else {
        stored.valid = false;
    }
}

const FrameResult* live_layer_frame(int64_t layer) {
    if (s_live == nullptr) return nullptr;
    const StoredFrame& f = s_live->layers[static_cast<size_t>(layer)];
    return f.valid ? &f.result : nullptr;
}
