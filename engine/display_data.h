// What the display draws, computed by the engine once per display frame: the
// sample history taken, the display transform's buffers and windows, the
// waterfall ring of dB spectra with its write index, the model overlay's band
// values and entropy of the frame shown, and whether the frame holds the
// picture (no new block). Owned by the session; main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/sizes.h"
#include "model/window_type.h"

struct DisplayData {
    // The sample history the current frame reads: g_windowSize floats, older
    // block first, the channel shown. Taken from the audio thread's hand-over
    // at the start of each frame; the audio thread never writes the buffer it
    // points to. Null before the first frame.
    const float* histbuff = nullptr;
    std::vector<float> specbuff;              // [g_windowSize] display transform work buffer
    std::vector<float> timebuff;              // [granted frames] windowed newest block, starts at 0
    std::vector<float> window;                // [g_windowSize] display window
    std::vector<float> timewindow;            // [g_windowSize], first g_bufferSize used
    std::vector<std::vector<double>> buffer;  // g_layerDepth layers of granted-frames dB values
    int32_t buffwptr = 0;                     // waterfall write index, 0 .. g_layerDepth - 1

    // The model's view of the frame shown, the readout's (shown_layer, in the
    // channel shown), set by overlay_values_update at the end of each frame's
    // computation: each band's energy and masking threshold in dB by
    // power_db, the numbers the readout prints and the CSV holds, and the
    // frame's perceptual entropy. Without a frame (shownFrame false) the
    // values are kFloorDb and pe 0.
    std::vector<float> energyDb;     // [bands]
    std::vector<float> thresholdDb;  // [bands]
    float pe = 0.0f;
    bool shownFrame = false;

    // A reference pair's noise (TEST - REF) of the frame shown, in the
    // channel shown, set by noise_values_update: each band's noise energy
    // (noise, as corvane-analyse --reference writes noise_b), that energy in
    // dB by power_db on the energy's scale (noiseDb), and the NMR by nmr_db
    // against the frame's threshold (nmrDb, the nmr_b column). shownNoise
    // false (kFloorDb, noise 0) without a pair or without the frame's noise.
    std::vector<float> noise;    // [bands]
    std::vector<float> noiseDb;  // [bands]
    std::vector<float> nmrDb;    // [bands]
    bool shownNoise = false;

    // This frame holds the picture: no block came since the last frame
    // computed, so no layer is written and the ring does not move either.
    bool held = false;
    uint64_t computed = 0;  // the history sequence of the last frame computed

    // Start-up: every buffer for blocks of grantedFrames and `bands` long
    // bands, zeroed; the windows Hann. Allocates; nothing else here does.
    void alloc(unsigned int grantedFrames, int bands);

    // The display window (g_windowSize points) and the time window (half as
    // many) of one family.
    void set_windows(WindowType type);

    // The layer a frame shows: the one written in it (the write index)
    // during a live frame; the last one written while frozen or held.
    int64_t shown_layer(bool freeze) const;
};

// Ring layer drawn k places back from the write index (k = g_layerDepth is
// the write index itself, drawn farthest back); always in 0 .. g_layerDepth - 1.
int64_t ring_index(int32_t writeIndex, int64_t k);
