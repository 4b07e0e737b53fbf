// The display frame's computation: pacing on the hand-over's ready flag, the
// model fed every block, the dB spectrum layer of the waterfall ring and the
// overlay's values of the frame shown. Main thread.
#include "engine/display_frame.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "analysis/band_db.h"
#include "display_transform/bin_magnitude.h"
#include "display_transform/realfft.h"
#include "display_transform/window.h"
#include "engine/file_playback.h"

namespace {

constexpr useconds_t kWaitStepUs = 1000;
constexpr int kMaxWaitSteps = 100;  // gives up after the 101st sleep

}  // namespace

void frame_wait_for_audio(const AudioShared& shared) {
    int sleeps = 0;
    while (!shared.ready.load(std::memory_order_acquire)) {
        usleep(kWaitStepUs);
        if (++sleeps > kMaxWaitSteps) {
            break;
        }
    }
}

void live_catch_up(LiveAnalysis& live, BlockRing& ring, uint64_t sequence) {
    if (!live.started() || live.channels() != 1) return;
    // What earlier frames fed is no longer needed.
    ring.release_before(live.seen());
    for (uint64_t b = live.seen(); b < sequence; ++b) {
        const float* block[1] = {ring.block(b)};
        if (block[0] == nullptr) break;
        live.feed(block, b);
    }
}

void frame_live_compute(DisplayData& display, AudioShared& shared, LiveAnalysis& live, FilePlayback* playback,
                        const FrameControls& controls) {
    // The model takes both channels of a stereo recording; histbuff is the
    // one shown.
    const float* channels[kHistoryChannels] = {display.histbuff, nullptr};
    if (live.channels() > 1) {
        channels[0] = shared.history.channel(0);
        channels[1] = shared.history.channel(1);
    }
    const uint64_t sequence = shared.history.sequence();
    if (playback != nullptr) {
        playback->feed_model(sequence);
    } else {
        live_catch_up(live, shared.modelBlocks, sequence);
    }
    live.step(channels, sequence, display.buffwptr);

    std::memcpy(display.specbuff.data(), display.histbuff, g_windowSize * sizeof(float));
    apply_window(display.specbuff.data(), display.window.data(), g_windowSize);
    rfft(display.specbuff.data(), static_cast<int64_t>(g_FFTsize), 1);

    frame_db_layer(display, controls.freqGain);
}

void frame_time_trace(DisplayData& display) {
    std::memcpy(display.timebuff.data(), display.histbuff + g_bufferSize, g_bufferSize * sizeof(float));
    apply_window(display.timebuff.data(), display.timewindow.data(), g_bufferSize);
}

void frame_db_layer(DisplayData& display, float freqGain) {
    std::vector<double>& layer = display.buffer[static_cast<size_t>(display.buffwptr)];
    for (int64_t i = 0; i < g_bufferSize; ++i) {
        layer[i] = 20.0 * std::log10(1.0 + display_bin_magnitude(display.specbuff.data(), i) * freqGain);
    }
}

void overlay_values_update(DisplayData& display, const FrameResult* frame) {
    display.shownFrame = frame != nullptr;
    display.pe = frame != nullptr ? frame->pe[0] : 0.0f;
    const int n = frame != nullptr ? frame->bands : 0;
    for (size_t b = 0; b < display.energyDb.size(); ++b) {
        const bool has = static_cast<int>(b) < n;
        display.energyDb[b] = has ? power_db(frame->energy[0][b]) : kFloorDb;
        display.thresholdDb[b] = has ? power_db(frame->threshold[0][b]) : kFloorDb;
    }
}

void noise_values_update(DisplayData& display, const FrameResult* frame, const float* noise) {
    display.shownNoise = frame != nullptr && noise != nullptr;
    const int n = display.shownNoise ? frame->bands : 0;
    for (size_t b = 0; b < display.noiseDb.size(); ++b) {
        const bool has = static_cast<int>(b) < n;
        display.noise[b] = has ? noise[b] : 0.0f;
        display.noiseDb[b] = has ? power_db(noise[b]) : kFloorDb;
        display.nmrDb[b] = has ? nmr_db(noise[b], frame->threshold[0][b]) : kFloorDb;
    }
}

void frame_compute(DisplayData& display, AudioShared& shared, LiveAnalysis& live, FilePlayback* playback,
                   const FrameControls& controls) {
    if (controls.waitForAudio) frame_wait_for_audio(shared);
    shared.history.take();
    display.histbuff = shared.history.channel(std::clamp(controls.channelShown, 0, kHistoryChannels - 1));
    // No block since the last frame computed (a recording paused or at its
    // end, a live stream stopped, a frame drawn for a key between blocks),
    // or a recording's step or seek under way (the model is the
    // transport's): the picture holds; the same spectrum is not written
    // again.
    display.held = shared.history.sequence() == display.computed || (playback != nullptr && playback->seeking());
    if (!controls.freeze) {
        frame_time_trace(display);
        if (!display.held) {
            display.computed = shared.history.sequence();
            frame_live_compute(display, shared, live, playback, controls);
        }
    }
    // Frozen frames too: the channel key changes the frame shown.
    const FrameResult* shown = live.layer_frame(display.shown_layer(controls.freeze), controls.channelShown);
    overlay_values_update(display, shown);
    const float* noise = playback != nullptr && shown != nullptr
                             ? playback->noise(shown->index, std::clamp(controls.channelShown, 0, live.channels() - 1))
                             : nullptr;
    noise_values_update(display, shown, noise);
}

void frame_finish(DisplayData& display, AudioShared& shared, bool freeze) {
    if (!freeze && !display.held) {
        display.buffwptr = static_cast<int32_t>((display.buffwptr + 1) % g_layerDepth);
    }
    shared.ready.store(false, std::memory_order_release);
}
