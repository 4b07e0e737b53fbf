// Guards that the live program's model is the analysis core at hop 2048,
// mono, 44 100 Hz, over the stream's blocks: the layer written by a display
// frame holds the core's frame of its history's older block, the same PE,
// block type and band values bit for bit, also when the display takes only
// every fifth block (the model gets the blocks it skips).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "analysis/live_analysis.h"
#include "analysis/signal_framer.h"
#include "app/session.h"
#include "engine/audio.h"
#include "engine/display_frame.h"
#include "tests/support/float_bits.h"
#include "tests/support/frame_copy.h"
#include "tests/support/session.h"

namespace {

constexpr unsigned kN = static_cast<unsigned>(g_bufferSize);

// Blocks of a tone with clicks on some of them, so that block types change.
std::vector<std::vector<double>> blocks(int count) {
    std::vector<std::vector<double>> b(count, std::vector<double>(kN));
    uint32_t s = 17;
    for (int k = 0; k < count; ++k)
        for (unsigned i = 0; i < kN; ++i) {
            s = s * 1664525u + 1013904223u;
            b[k][i] = 0.2 * std::sin(0.03 * (double(k) * kN + i)) + 0.01 * (double(s >> 8) / 8388608.0 - 1.0);
        }
    for (int k : {6, 7, 15, 23}) b[k][1000] = 0.9;
    return b;
}

TEST(LiveCalls, CoreAtHop2048FindsTheDisplaysResults) {
    const int count = 30;
    const auto audio = blocks(count);

    // The same blocks, as floats, through the core.
    SignalFramer framer({44100, 1, 2048, 0});
    std::vector<testsupport::FrameCopy> core;
    auto sink = [&](const FrameResult& r) { core.push_back(testsupport::copy_frame(r)); };
    for (const auto& block : audio) {
        std::vector<float> f(block.begin(), block.end());
        const float* p = f.data();
        framer.push(&p, kN, sink);
    }
    ASSERT_GE(core.size(), static_cast<size_t>(count - 1));

    for (int blocksPerFrame : {1, 5}) {
        SCOPED_TRACE(blocksPerFrame);
        const std::unique_ptr<Session> session = testsupport::make_session();
        Session& s = *session;
        int shortFrames = 0, frames = 0;
        for (int k = 0; k < count; ++k) {
            std::vector<double> in = audio[k], out(kN);
            callme(out.data(), in.data(), kN, 0.0, 0, &s.shared);
            if ((k + 1) % blocksPerFrame != 0) continue;
            s.shared.ready = true;
            const int32_t layer = s.display.buffwptr;
            frame_compute(s.display, s.shared, s.live, s.playback.get(), s.frame_controls());
            frame_finish(s.display, s.shared, s.settings.freeze);
            // The history holds blocks k - 1 and k: the layer, frame k - 1.
            const FrameResult* r = s.live.layer_frame(layer, s.settings.channelShown);
            if (k == 0) {
                EXPECT_EQ(r, nullptr);
                continue;
            }
            ASSERT_NE(r, nullptr) << "block " << k;
            const testsupport::FrameCopy& want = core[static_cast<size_t>(k - 1)];
            ASSERT_EQ(r->index, k - 1);
            EXPECT_EQ(bits(r->pe[0]), bits(want.pe[0])) << "frame " << k - 1;
            EXPECT_EQ(r->blockType[0], want.type[0]) << "frame " << k - 1;
            for (int b = 0; b < r->bands; ++b) {
                ASSERT_EQ(bits(r->energy[0][b]), bits(want.energy[0][b])) << "frame " << k - 1 << " band " << b;
                ASSERT_EQ(bits(r->threshold[0][b]), bits(want.threshold[0][b])) << "frame " << k - 1 << " band " << b;
            }
            shortFrames += r->blockType[0] == 2;
            ++frames;
        }
        s.stop();
        EXPECT_GT(frames, 4);
        if (blocksPerFrame == 1) {
            EXPECT_GT(shortFrames, 0);
        }
    }
}

}  // namespace
