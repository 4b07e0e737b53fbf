// What the plugin's tests compare against: a test signal, the analysis core
// over it (each frame's results copied out), and the dB conversions the
// plugin documents, computed here on their own.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/frame_analyser.h"
#include "analysis/signal_framer.h"
#include "tests/support/frame_copy.h"

namespace vamp_oracle {

// One frame's results as the core hands them out.
using CoreFrame = testsupport::FrameCopy;
using testsupport::copy_frame;

// Channel c of a test signal of n samples at `rate`: 0.3 s of digital
// silence (band energies of zero), then tones, faint noise, and a loud click
// every 0.4 s (the model switches to short blocks around each), different per
// channel.
inline std::vector<float> test_signal(int64_t n, int rate, int c) {
    std::vector<float> x(static_cast<size_t>(n), 0.0f);
    uint32_t s = 12345u + 977u * static_cast<uint32_t>(c);
    const int64_t quiet = rate * 3 / 10;
    const int64_t clickEvery = rate * 4 / 10;
    const double f1 = 440.0 * (c + 1), f2 = 3150.0 + 700.0 * c;
    for (int64_t i = quiet; i < n; ++i) {
        s = s * 1664525u + 1013904223u;
        const double t = static_cast<double>(i) / rate;
        double v = 0.3 * std::sin(2 * M_PI * f1 * t) + 0.05 * std::sin(2 * M_PI * f2 * t) +
                   0.01 * (static_cast<double>(s >> 8) / 8388608.0 - 1.0);
        if ((i - quiet) % clickEvery == clickEvery / 2) v = 0.95;
        x[static_cast<size_t>(i)] = static_cast<float>(v);
    }
    return x;
}

// The core's frames over whole channels (SignalFramer: a frame for every
// start below the length, the last one flushed).
inline std::vector<CoreFrame> core_frames(const AnalysisSettings& st, const std::vector<std::vector<float>>& chans) {
    SignalFramer framer(st);
    std::vector<CoreFrame> out;
    const float* p[2] = {chans[0].data(), chans.back().data()};
    framer.push(p, chans[0].size(), [&](const FrameResult& r) { out.push_back(copy_frame(r)); });
    framer.finish([&](const FrameResult& r) { out.push_back(copy_frame(r)); });
    return out;
}

// The documented conversions, in double, rounded to float.
inline float db_of_power(float x) {
    return x < 1e-20f ? -200.0f : static_cast<float>(10.0 * std::log10(static_cast<double>(x)));
}
// A ratio of 1 gives +0 dB (a host prints "0", not "-0").
inline float db_of_smr(float ratio) {
    const float db = static_cast<float>(-10.0 * std::log10(static_cast<double>(ratio)));
    return db == 0.0f ? 0.0f : db;
}

inline std::string band_label(const BandEdges& b) {
    return std::to_string(std::lround(b.lowHz)) + "-" + std::to_string(std::lround(b.highHz)) + " Hz";
}

}  // namespace vamp_oracle
