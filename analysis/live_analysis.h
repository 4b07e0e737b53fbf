// The model over a live stream of blocks: the analysis core at a hop of one
// block (kFrameLength samples), one channel (or a stereo file's two, coupled
// in the model), fed every block in order, and the frame each waterfall layer
// shows. Owns the analyser and the layers' copies of its results. One thread
// (the live program's main thread); allocates in start() only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/band_table.h"
#include "analysis/frame_analyser.h"
#include "model/window_type.h"

// The model between two blocks, for a recording's checkpoints: taken before
// block `block` is fed (block = seen() at the save), with the model's window
// then. The first save into a checkpoint allocates.
struct LiveCheckpoint {
    AnalyserState state;
    uint64_t block = 0;
    WindowType windowType = kWindowHann;
    bool valid = false;
};

class LiveAnalysis {
public:
    LiveAnalysis();
    ~LiveAnalysis();
    LiveAnalysis(const LiveAnalysis&) = delete;
    LiveAnalysis& operator=(const LiveAnalysis&) = delete;

    // Start-up, before the stream starts: the analyser at sampleRate (one of
    // the model's 12) with the given window, 1 or 2 channels and room for
    // `layers` frames; every layer starts without a frame. Allocates
    // everything it will use. A second start begins afresh.
    void start(int sampleRate, WindowType windowType, int64_t layers, int channels = 1);
    // Shutdown: releases it all. Safe when not started.
    void stop();
    bool started() const { return live_ != nullptr; }

    // The window keys: the model's window from the next block on; nothing
    // when not started.
    void set_window(WindowType windowType);
    // The model's window now (0 before start).
    WindowType window_type() const;
    // The long bands in use (49 at 44 100 and 48 000 Hz); empty when not started.
    const std::vector<BandEdges>& bands() const;
    // The channels analysed: 1 or 2; 0 when not started.
    int channels() const;

    // The blocks the model has been fed: 0 .. seen() - 1 (0 when not started).
    uint64_t seen() const;
    // Feeds the model block `index` (block[c]: kFrameLength samples of
    // channel c), which must be seen(): for a source that keeps every block,
    // so that none is skipped however far the display fell behind.
    void feed(const float* const* block, uint64_t index);

    // Live frame: history[c] is channel c of the history just taken (two
    // blocks, older first) and sequence its history sequence (the newest
    // block's index + 1). Feeds the model the blocks it has not seen, at most
    // the history's two (blocks lost before them stay lost), and stores in
    // `layer` the frame of the history's older block, sequence - 2: the frame
    // whose samples the layer's spectrum starts with. The model delivers a
    // frame one block late, so the newest block's frame is never shown yet;
    // a history without a whole older block (the first one) leaves the layer
    // without a frame. Allocates nothing.
    void step(const float* const* history, uint64_t sequence, int32_t layer);

    // Restoring a checkpoint makes seen() its block again, with no newest
    // frame until the next block is fed; the layers keep their frames.
    void save(LiveCheckpoint& checkpoint) const;
    void restore(const LiveCheckpoint& checkpoint);
    // The model back to its start: a fresh model, block 0 next, no newest frame.
    void restart();
    // The index of the newest frame the model delivered, -1 for none.
    int64_t latest_index() const;

    // The frame stored with a layer: index and startTime count the stream's
    // blocks from 0 (startSample = kFrameLength index, startTime =
    // startSample / the rate); nullptr for a layer without one. layer_frame
    // gives channel `channel` (clamped to the channels analysed) as channel 0
    // of a one-channel result, valid until the next call or until the layer
    // is stored again; layer_frame_all every channel analysed, valid until
    // the layer is stored again.
    const FrameResult* layer_frame(int64_t layer, int channel) const;
    const FrameResult* layer_frame_all(int64_t layer) const;

private:
    struct State;
    std::unique_ptr<State> live_;
};
