// Guards the analyser's save and restore: an analyser put back to a saved
// state, or a fresh one given it, continues exactly as the original went on
// (every result bit for bit), across clicks that switch the block types and
// with both channels coupled; a state of the wrong size is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "analysis/frame_analyser.h"
#include "tests/support/float_bits.h"
#include "tests/support/frame_copy.h"

namespace {

constexpr int kFrames = 40;

// Frame k of channel c: faint noise and a tone, with clicks in a few frames
// so that the block types (the state the model carries longest) change.
std::vector<float> frame_samples(int k, int c) {
    std::vector<float> x(kFrameLength);
    uint32_t s = 2654435761u * static_cast<uint32_t>(k * 2 + c + 1);
    for (int i = 0; i < kFrameLength; ++i) {
        s = s * 1664525u + 1013904223u;
        x[i] = 0.02f * (static_cast<float>(s >> 8) / 8388608.0f - 1.0f) +
               0.1f * static_cast<float>(std::sin(0.05 * (k * kFrameLength + i) + c));
    }
    if (k % 9 == 4) x[700 + 100 * c] = 0.9f;
    return x;
}

// Frames from..kFrames-1 through `a`, then the flush: the results delivered.
std::vector<testsupport::FrameCopy> run(FrameAnalyser& a, int from) {
    std::vector<testsupport::FrameCopy> out;
    for (int k = from; k < kFrames; ++k) {
        const std::vector<float> l = frame_samples(k, 0), r = frame_samples(k, 1);
        const float* frame[2] = {l.data(), r.data()};
        if (const FrameResult* got = a.analyse(frame)) out.push_back(testsupport::copy_frame(*got));
    }
    if (const FrameResult* got = a.flush()) out.push_back(testsupport::copy_frame(*got));
    return out;
}

void expect_same(const testsupport::FrameCopy& want, const testsupport::FrameCopy& got) {
    EXPECT_EQ(want.index, got.index);
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(want.type[c], got.type[c]) << "frame " << want.index << " channel " << c;
        EXPECT_EQ(bits(want.pe[c]), bits(got.pe[c])) << "frame " << want.index << " channel " << c;
        for (size_t b = 0; b < want.energy[c].size(); ++b) {
            ASSERT_EQ(bits(want.energy[c][b]), bits(got.energy[c][b])) << "frame " << want.index << " band " << b;
            ASSERT_EQ(bits(want.threshold[c][b]), bits(got.threshold[c][b])) << "frame " << want.index << " band " << b;
            ASSERT_EQ(bits(want.ratio[c][b]), bits(got.ratio[c][b])) << "frame " << want.index << " band " << b;
        }
    }
}

TEST(AnalyserState, RestoredAnalyserContinuesAsTheOriginalDid) {
    const AnalysisSettings settings{48000, 2, kFrameLength, 0};
    FrameAnalyser reference(settings);
    const std::vector<testsupport::FrameCopy> want = run(reference, 0);
    ASSERT_EQ(want.size(), static_cast<size_t>(kFrames));

    for (int at : {1, 5, 13, 22}) {
        SCOPED_TRACE(at);
        // Run to frame `at`, save, run on (the saved state must not be shared
        // with the running model), then restore on the same analyser and on a
        // fresh one.
        FrameAnalyser first(settings);
        for (int k = 0; k < at; ++k) {
            const std::vector<float> l = frame_samples(k, 0), r = frame_samples(k, 1);
            const float* frame[2] = {l.data(), r.data()};
            first.analyse(frame);
        }
        AnalyserState state;
        first.save(state);
        const std::vector<testsupport::FrameCopy> onward = run(first, at);
        first.restore(state);
        const std::vector<testsupport::FrameCopy> again = run(first, at);
        FrameAnalyser fresh(settings);
        fresh.restore(state);
        const std::vector<testsupport::FrameCopy> moved = run(fresh, at);
        for (const auto* got : {&onward, &again, &moved}) {
            ASSERT_EQ(got->size(), static_cast<size_t>(kFrames - at + 1));
            for (size_t i = 0; i < got->size(); ++i) expect_same(want[static_cast<size_t>(at) - 1 + i], (*got)[i]);
        }
    }
}

TEST(AnalyserState, StateOfAnotherSizeIsRefused) {
    FrameAnalyser a(AnalysisSettings{44100, 1, kFrameLength, 0});
    AnalyserState empty;
    EXPECT_THROW(a.restore(empty), std::invalid_argument);
}

}  // namespace
