// Guards that the live program's model is the analysis core at hop 2048,
// mono, 44 100 Hz, over the stream's blocks: the layer written by display
// frame f holds the core's frame f - 1 (its history's older block), the same
// PE and block type bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analysis/signal_framer.h"
#include "app/audio.h"
#include "app/globals.h"
#include "app/live_analysis.h"
#include "tests/support/float_bits.h"
#include "tests/support/live_state.h"
#include "view/frame.h"

namespace {

constexpr unsigned kN = static_cast<unsigned>(g_bufferSize);

// Blocks of a tone with clicks on some of them, so that block types change.
std::vector<std::vector<double>> blocks(int count)
{
    std::vector<std::vector<double>> b(count, std::vector<double>(kN));
    uint32_t s = 17;
    for (int k = 0; k < count; ++k)
        for (unsigned i = 0; i < kN; ++i) {
            s = s * 1664525u + 1013904223u;
            b[k][i] = 0.2 * std::sin(0.03 * (double(k) * kN + i)) +
                      0.01 * (double(s >> 8) / 8388608.0 - 1.0);
        }
    for (int k : {6, 7, 15, 23})
        b[k][1000] = 0.9;
    return b;
}

TEST(LiveCalls, CoreAtHop2048FindsTheDisplaysResults)
{
    const int count = 30;
    const auto audio = blocks(count);

    testsupport::start_live_state();

    std::vector<float> livePe;
    std::vector<long> liveType;
    float smoothed = 0.0f;
    for (const auto& block : audio) {
        std::vector<double> in = block, out(kN);
        callme(out.data(), in.data(), kN, 0.0, 0, &g_shared);
        g_shared.ready = true;
        const int32_t layer = g_buffwptr;
        frame_compute(smoothed);
        frame_finish();
        const FrameResult* r = live_layer_frame(layer);
        livePe.push_back(r != nullptr ? r->pe[0] : -1.0f);
        liveType.push_back(r != nullptr ? r->blockType[0] : -1);
    }
    testsupport::end_live_state();

    // The same blocks, as floats.
    SignalFramer framer({44100, 1, 2048, 0});
    std::vector<float> corePe;
    std::vector<long> coreType;
    auto sink = [&](const FrameResult& r) {
        corePe.push_back(r.pe[0]);
        coreType.push_back(r.blockType[0]);
    };
    for (const auto& block : audio) {
        std::vector<float> f(block.begin(), block.end());
        const float* p = f.data();
        framer.push(&p, kN, sink);
    }

    // Display frame f's layer holds what the core gives frame f - 1.
    ASSERT_GE(corePe.size(), static_cast<size_t>(count - 1));
    int shortFrames = 0;
    for (int f = 1; f < count; ++f) {
        EXPECT_EQ(bits(livePe[f]), bits(corePe[f - 1])) << "display frame " << f;
        EXPECT_EQ(liveType[f], coreType[f - 1]) << "display frame " << f;
        shortFrames += liveType[f] == 2;
    }
    EXPECT_GT(shortFrames, 0);
}

}  // namespace
