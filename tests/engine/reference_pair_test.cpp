// Guards a reference pair's numbers in the engine: the noise of each frame
// (NoiseFrames) is bit for bit the noise the analysis core's NmrFramer gives
// corvane-analyse --reference --hop 2048, for mono and stereo, every window,
// the last frame running into the test's tail, and samples the model cannot
// take; the aligned test reads the test's sample i + delay at i, zeros
// outside, after any seek; and the display's noise values are power_db and
// nmr_db of the frame's noise and threshold.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "analysis/band_db.h"
#include "analysis/nmr_framer.h"
#include "engine/display_data.h"
#include "engine/display_frame.h"
#include "engine/noise_frames.h"
#include "engine/reference_pair.h"
#include "soundfile/sound_reader.h"

namespace {

bool same_bits(const float* a, const float* b, int n) { return std::memcmp(a, b, sizeof(float) * n) == 0; }

// Noise and a tone per channel, `frames` long, and a copy with a small
// error of its own.
std::vector<float> signal(size_t frames, int channels, uint32_t seed, float gain) {
    std::vector<float> s(frames * static_cast<size_t>(channels));
    uint32_t r = seed;
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            r = r * 1664525u + 1013904223u;
            const double noise = static_cast<double>(r >> 8) / 8388608.0 - 1.0;
            s[i * channels + c] =
                gain * static_cast<float>(0.3 * std::sin(0.05 * (c + 1) * static_cast<double>(i)) + 0.2 * noise);
        }
    return s;
}

TEST(NoiseFrames, AreTheNoiseOfTheCoresComparisonBitForBit) {
    struct Case {
        const char* name;
        int rate, channels;
        WindowType window;
        size_t referenceFrames, testFrames;  // the test aligned, from the reference's start
    };
    const Case cases[] = {
        {"mono 44.1 kHz, Hann, the test longer", 44100, 1, kWindowHann, 5 * 2048 + 700, 6 * 2048},
        {"stereo 48 kHz, Blackman, the test shorter", 48000, 2, kWindowBlackman, 4 * 2048 + 1, 3 * 2048 + 5},
        {"mono 8 kHz, rectangular, whole blocks", 8000, 1, kWindowRectangular, 3 * 2048, 3 * 2048},
        {"stereo 96 kHz, Hamming, shorter than a frame", 96000, 2, kWindowHamming, 1000, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t ch = static_cast<size_t>(c.channels);
        const std::vector<float> ref = signal(c.referenceFrames, c.channels, 5, 1.0f);
        std::vector<float> test(c.testFrames * ch);
        for (size_t i = 0; i < test.size(); ++i)
            test[i] = (i < ref.size() ? ref[i] : 0.0f) + 0.001f * std::sin(0.3f * i);
        // Samples the model cannot take, in the test only: the differences
        // are taken as the model takes a sample.
        test[3 * ch] = std::numeric_limits<float>::quiet_NaN();
        test[9 * ch] = 3.0e9f;

        // The core, as corvane-analyse drives it.
        NmrFramer framer(AnalysisSettings{c.rate, c.channels, 2048, static_cast<int>(c.window)});
        std::map<int64_t, std::vector<float>> core;  // frame -> noise of every channel
        const int bands = static_cast<int>(framer.bands().size());
        const NmrFramer::Sink sink = [&](const NmrFrame& f) {
            std::vector<float>& v = core[f.reference->index];
            for (int k = 0; k < c.channels; ++k) v.insert(v.end(), f.noise[k], f.noise[k] + bands);
        };
        std::vector<float> alignedTest(ref.size(), 0.0f);
        for (size_t i = 0; i < alignedTest.size() && i < test.size(); ++i) alignedTest[i] = test[i];
        framer.push_interleaved(ref.data(), alignedTest.data(), c.referenceFrames, sink);
        std::vector<float> tail(2048 * ch, 0.0f);
        for (size_t i = ref.size(); i < test.size() && i - ref.size() < tail.size(); ++i)
            tail[i - ref.size()] = test[i];
        framer.finish(tail.data(), 2048, sink);
        const int64_t frames = static_cast<int64_t>((c.referenceFrames + 2047) / 2048);
        ASSERT_EQ(static_cast<int64_t>(core.size()), frames);

        // The engine, block by block as the playback has them.
        NoiseFrames noise(c.rate, c.channels);
        ASSERT_EQ(noise.bands(), bands);
        std::vector<float> rb(2048 * ch), tb(2048 * ch);
        for (int64_t k = 0; k < frames; ++k) {
            for (size_t i = 0; i < rb.size(); ++i) {
                const size_t at = static_cast<size_t>(k) * rb.size() + i;
                rb[i] = at < ref.size() ? ref[at] : 0.0f;
                tb[i] = at < test.size() ? test[at] : 0.0f;
            }
            noise.compute(rb.data(), tb.data(), k, c.window);
            for (int ci = 0; ci < c.channels; ++ci) {
                const float* got = noise.noise(k, ci);
                ASSERT_NE(got, nullptr);
                EXPECT_TRUE(same_bits(got, &core[k][static_cast<size_t>(ci * bands)], bands))
                    << "frame " << k << " channel " << ci;
            }
        }
        // Only the last few frames are kept, and a cleared store has none.
        EXPECT_EQ(noise.noise(frames, 0), nullptr);
        noise.clear();
        EXPECT_EQ(noise.noise(frames - 1, 0), nullptr);
    }
}

// A WAV of 32-bit floats, header and all.
void write_float_wav(const std::string& path, const std::vector<float>& s, int rate, int channels) {
    std::vector<uint8_t> b;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto tag = [&](const char* t) { b.insert(b.end(), t, t + 4); };
    const uint32_t bytes = static_cast<uint32_t>(s.size() * 4);
    tag("RIFF");
    u32(36 + bytes);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(3);
    u16(static_cast<uint16_t>(channels));
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate * channels * 4));
    u16(static_cast<uint16_t>(channels * 4));
    u16(32);
    tag("data");
    u32(bytes);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
    b.insert(b.end(), p, p + bytes);
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(b.data(), 1, b.size(), f), b.size());
    std::fclose(f);
}

TEST(AlignedTest, ReadsTheTestsSamplePlusTheDelayWithZerosOutside) {
    const std::string path = testing::TempDir() + "aligned_" + std::to_string(getpid()) + ".wav";
    const std::vector<float> test = signal(5000, 2, 9, 1.0f);
    write_float_wav(path, test, 44100, 2);
    struct Case {
        int64_t delay, seekTo;
        size_t frames;
    };
    const Case cases[] = {
        {0, 0, 6000}, {300, 0, 6000}, {-700, 0, 6000}, {300, 2048, 4096}, {-700, 4096, 1000}, {6000, 0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("delay " + std::to_string(c.delay) + " from " + std::to_string(c.seekTo));
        AlignedTest aligned(std::make_unique<SoundReader>(path), c.delay);
        std::vector<float> skip(2 * 123);
        aligned.read(skip.data(), 123);  // a read before the seek does not matter
        aligned.seek(c.seekTo);
        std::vector<float> got(2 * c.frames, -1.0f);
        // In two reads, the second starting inside the test.
        aligned.read(got.data(), c.frames / 3);
        aligned.read(got.data() + 2 * (c.frames / 3), c.frames - c.frames / 3);
        for (size_t i = 0; i < c.frames; ++i)
            for (size_t ch = 0; ch < 2; ++ch) {
                const int64_t at = c.seekTo + static_cast<int64_t>(i) + c.delay;
                const float want = at >= 0 && at < 5000 ? test[static_cast<size_t>(at) * 2 + ch] : 0.0f;
                ASSERT_EQ(got[i * 2 + ch], want) << "position " << c.seekTo + static_cast<int64_t>(i);
            }
    }
    std::remove(path.c_str());
}

TEST(NoiseValues, AreTheNoiseInDbAndItsNmrAgainstTheThreshold) {
    constexpr int kBands = 4;
    DisplayData d;
    d.alloc(2048, kBands + 1);  // one display band past the frame's
    std::vector<float> energy(kBands, 1.0f), threshold = {1.0f, 100.0f, 0.5f, 1e-3f}, ratio(kBands, 1.0f);
    const std::vector<float> noise = {10.0f, 1.0f, 0.0f, 1e-21f};
    FrameResult f{};
    f.channels = 1;
    f.bands = kBands;
    f.energy[0] = energy.data();
    f.threshold[0] = threshold.data();
    f.ratio[0] = ratio.data();
    noise_values_update(d, &f, noise.data());
    EXPECT_TRUE(d.shownNoise);
    for (int b = 0; b < kBands; ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(d.noise[b], noise[b]);
        EXPECT_EQ(d.noiseDb[b], power_db(noise[b]));
        EXPECT_EQ(d.nmrDb[b], nmr_db(noise[b], threshold[b]));
    }
    EXPECT_EQ(d.noiseDb[0], 10.0f);
    EXPECT_EQ(d.nmrDb[1], -20.0f);
    EXPECT_EQ(d.nmrDb[2], kFloorDb);  // no noise
    EXPECT_EQ(d.noiseDb[kBands], kFloorDb);
    for (const bool frame : {false, true}) {
        noise_values_update(d, frame ? &f : nullptr, frame ? nullptr : noise.data());
        EXPECT_FALSE(d.shownNoise);
        EXPECT_EQ(d.noise[0], 0.0f);
        EXPECT_EQ(d.noiseDb[0], kFloorDb);
        EXPECT_EQ(d.nmrDb[0], kFloorDb);
    }
}

}  // namespace
