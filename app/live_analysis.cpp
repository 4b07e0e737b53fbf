// The live stream through the analysis core, block by block, and the frame of
// each waterfall layer. Owns the FrameAnalyser and one result copy per layer.
#include "app/live_analysis.h"

#include <algorithm>
#include <memory>

#include "app/globals.h"
#include "app/history.h"

namespace {

// One frame's results for every channel, in storage of its own.
struct StoredFrame {
    // While false, the numbers below may be left over from an earlier frame and must not be read;
    // the storage stays allocated.
    bool valid = false;
    // Its band pointers lead into the vectors below. A plain copy of the struct would therefore
    // point into the source's storage, which is why copy_from copies the contents instead.
    FrameResult result{};
    std::vector<float> energy[2], threshold[2], ratio[2];

    // Sets the sizes and the pointers once. Later stores write the same number of bands into the
    // same buffers, so a source and its target must be allocated with equal channels and bands.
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
    // The index comes from the caller and replaces the one in r, so frames are numbered by the
    // stream's blocks. Index 3 starts at sample 6144, about 0.139 s at 44100 Hz.
    void store(const FrameResult& r, int64_t index) {
        result.index = index;
        result.startSample = index * g_bufferSize;
        result.startTime = static_cast<double>(result.startSample) / g_sampleRate;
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
        if (!valid) return;
        result.index = o.result.index;
        result.startSample = o.result.startSample;
        result.startTime = o.result.startTime;
        for (int c = 0; c < result.channels; ++c) {
            result.blockType[c] = o.result.blockType[c];
            result.pe[c] = o.result.pe[c];
            // The vectors have equal sizes, so the values go into the existing buffer and the
            // pointers in result stay right.
            energy[c] = o.energy[c];
            threshold[c] = o.threshold[c];
            ratio[c] = o.ratio[c];
        }
    }
};

// Holds the whole state between start and stop, so one delete releases it. lastBlock equals seen -
// 1 after start, feed, restore and restart alike.
struct Live {
    std::unique_ptr<FrameAnalyser> analyser;
    uint64_t seen = 0;       // history sequence fed up to: blocks 0 .. seen - 1
    int64_t lastBlock = -1;  // the block of the model's last call
    StoredFrame latest;      // the newest frame the model delivered
    std::vector<StoredFrame> layers;
    FrameResult shown{};  // live_layer_frame's view of one channel
};

// Null means not started. The feed, save, restore, restart and step functions use it without a
// test, so they need a start first.
Live* s_live = nullptr;
const std::vector<BandEdges> kNoBands;

}  // namespace

void live_analysis_start(int windowType, int64_t layers, int channels) {
    live_analysis_stop();
    s_live = new Live;
    s_live->analyser =
        std::make_unique<FrameAnalyser>(AnalysisSettings{g_sampleRate, channels, kFrameLength, windowType});
    const int bands = static_cast<int>(s_live->analyser->bands().size());
    s_live->latest.allocate(channels, bands);
    s_live->layers.resize(static_cast<size_t>(layers));
    for (StoredFrame& f : s_live->layers) f.allocate(channels, bands);
}

void live_analysis_stop() {
    delete s_live;
    s_live = nullptr;
}

void live_analysis_set_window(int windowType) {
    if (s_live != nullptr) s_live->analyser->set_window_type(windowType);
}

const std::vector<BandEdges>& live_bands() { return s_live != nullptr ? s_live->analyser->bands() : kNoBands; }

int live_channels() { return s_live != nullptr ? s_live->analyser->settings().channels : 0; }

uint64_t live_analysis_seen() { return s_live != nullptr ? s_live->seen : 0; }

void live_analysis_feed(const float* const* block, uint64_t index) {
    Live& live = *s_live;
    const FrameResult* r = live.analyser->analyse(block);
    // The delivered frame belongs to the previous block, so it is stored before lastBlock moves
    // on: feeding block 5 stores a frame with index 4.
    if (r != nullptr) live.latest.store(*r, live.lastBlock);
    live.lastBlock = static_cast<int64_t>(index);
    live.seen = index + 1;
}

void live_analysis_catch_up(BlockRing& ring, uint64_t sequence) {
    // Only one channel pointer is built from the ring below, so a two-channel analysis must get
    // its blocks another way.
    if (s_live == nullptr || s_live->analyser->settings().channels != 1) return;
    // What earlier frames fed is no longer needed.
    ring.release_before(s_live->seen);
    for (uint64_t b = s_live->seen; b < sequence; ++b) {
        const float* block[1] = {ring.block(b)};
        // Stopping here keeps the blocks in order. With seen 5, sequence 9 and block 7 lost,
        // blocks 5 and 6 are fed, and live_analysis_step then feeds 7 and 8 from the history.
        if (block[0] == nullptr) break;
        live_analysis_feed(block, b);
    }
}

void live_analysis_save(LiveCheckpoint& checkpoint) {
    s_live->analyser->save(checkpoint.state);
    checkpoint.block = s_live->seen;
    checkpoint.windowType = s_live->analyser->settings().windowType;
    checkpoint.valid = true;
}

// Reads neither the checkpoint's valid flag nor its windowType, so checking them is up to the
// caller.
void live_analysis_restore(const LiveCheckpoint& checkpoint) {
    Live& live = *s_live;
    live.analyser->restore(checkpoint.state);
    live.seen = checkpoint.block;
    // A checkpoint taken before block 12 gives 11, the right index for the frame that feeding
    // block 12 delivers.
    live.lastBlock = static_cast<int64_t>(checkpoint.block) - 1;
    live.latest.valid = false;
}

// Resets the counters to their starting values but leaves the layers and their frames in place.
void live_analysis_restart() {
    Live& live = *s_live;
    live.analyser->reset();
    live.seen = 0;
    live.lastBlock = -1;
    live.latest.valid = false;
}

int64_t live_analysis_latest_index() {
    return s_live != nullptr && s_live->latest.valid ? s_live->latest.result.index : -1;
}

void live_analysis_step(const float* const* history, uint64_t sequence, int32_t layer) {
    Live& live = *s_live;
    const int channels = live.analyser->settings().channels;
    // Nothing is fed when catch-up or another source has already supplied these blocks, so no
    // block reaches the model twice.
    if (sequence > live.seen) {
        // The history holds blocks sequence - 2 (first half) and sequence - 1.
        const uint64_t first = std::max(live.seen, sequence >= 2 ? sequence - 2 : 0);
        for (uint64_t block = first; block < sequence; ++block) {
            // The newest block is the second half of the history: at sequence 9, block 7 is read
            // at offset 0 and block 8 at g_bufferSize.
            const int64_t offset = block + 1 == sequence ? g_bufferSize : 0;
            const float* samples[2] = {history[0] + offset, channels > 1 ? history[1] + offset : nullptr};
            live_analysis_feed(samples, block);
        }
    }
    StoredFrame& stored = live.layers[static_cast<size_t>(layer)];
    const bool whole =
        sequence >= 2 && live.latest.valid && live.latest.result.index == static_cast<int64_t>(sequence - 2);
    // At sequence 9 the layer takes the frame only if its index is 7. Any other newest frame would
    // pair the spectrum with the wrong samples, so the layer is marked empty instead.
    if (whole) {
        stored.copy_from(live.latest);
    } else {
        stored.valid = false;
    }
}

// For a one-channel analysis, which does not read the null second pointer.
void live_analysis_step(const float* history, uint64_t sequence, int32_t layer) {
    const float* channels[2] = {history, nullptr};
    live_analysis_step(channels, sequence, layer);
}

const FrameResult* live_layer_frame_all(int64_t layer) {
    if (s_live == nullptr) return nullptr;
    // The layer is not range-checked; it must be below the number given at start.
    const StoredFrame& f = s_live->layers[static_cast<size_t>(layer)];
    return f.valid ? &f.result : nullptr;
}

const FrameResult* live_layer_frame(int64_t layer) {
    const FrameResult* all = live_layer_frame_all(layer);
    // A one-channel frame is returned directly, without using the shared view.
    if (all == nullptr || all->channels == 1) return all;
    const int c = std::clamp(g_settings.channelShown, 0, all->channels - 1);
    FrameResult& v = s_live->shown;
    // Copies the index, times and band count, but the band pointers still lead into the layer's
    // storage, so storing that layer again changes what this view shows. The chosen channel then
    // replaces channel 0.
    v = *all;
    v.channels = 1;
    v.blockType[0] = all->blockType[c];
    v.pe[0] = all->pe[c];
    v.energy[0] = all->energy[c];
    v.threshold[0] = all->threshold[c];
    v.ratio[0] = all->ratio[c];
    return &v;
}
