// The audio callback: pass-through, history slide and display pacing. Runs
// on the audio thread; owns nothing.
#include "engine/audio.h"

#include <cmath>
#include <cstring>
#include <iostream>

#include "server/audio_watch.h"
#include "engine/audio_shared.h"
#include "engine/history.h"
#include "engine/rate_check.h"

namespace {

// Doubles of this magnitude or more round to infinity as floats
// (2^128 - 2^103, half an ulp above FLT_MAX); NaN fails the comparison too.
constexpr double kFloatOverflow = 0x1.ffffffp127;

// Sample as stored in the history: the nearest float, or 0 for a sample that
// is not finite or overflows a float, so that one bad block cannot leave
// infinities or NaNs in the spectrum, the model's state or the smoothed curves.
float history_sample(double s) { return std::fabs(s) < kFloatOverflow ? static_cast<float>(s) : 0.0f; }

}  // namespace

void audio_block_done(AudioShared& shared) {
    const int64_t n = shared.nframe.fetch_add(1, std::memory_order_relaxed) + 1;
    rate_watch_stamp(shared, n);
    if (n % shared.frameSkip.load(std::memory_order_relaxed) == 0) {
        shared.ready.store(true, std::memory_order_release);
    }
}

int callme(void* outputBuffer, void* inputBuffer, unsigned int nFrames, double /*streamTime*/,
           RtAudioStreamStatus status, void* userData) {
    if (status != 0) {
        std::cout << "Stream over/underflow detected." << std::endl;
    }

    AudioShared& shared = *static_cast<AudioShared*>(userData);
    double* out = static_cast<double*>(outputBuffer);
    const double* in = static_cast<const double*>(inputBuffer);
    float* history = shared.history.back();
    std::memcpy(history, shared.history.newest() + nFrames, nFrames * sizeof(float));
    for (unsigned int i = 0; i < nFrames; ++i) {
        history[nFrames + i] = history_sample(in[i]);
    }
    std::memcpy(out, in, nFrames * sizeof(double));
    shared.modelBlocks.push(history + nFrames, shared.history.published());
    shared.history.publish();
    audio_block_done(shared);
    // 2: RtAudio aborts the stream, on this thread.
    return audio_watch_abort_requested() ? 2 : 0;
}
