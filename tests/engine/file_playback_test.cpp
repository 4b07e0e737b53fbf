// Guards a recording's playback: from a pipe, its length is unknown until it
// has been read to its end, and then known (the status row's "?" goes), and
// the loop, which would need a seek, stays off; a loop runs the last sample
// into the first with each pass's frames those of a fresh model over the
// file; a long recomputation goes on in slices, its progress rising, with
// the frame a straight run of the model gives.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "analysis/live_analysis.h"
#include "engine/audio_shared.h"
#include "engine/file_playback.h"
#include "soundfile/sound_reader.h"
#include "tests/support/float_bits.h"

namespace {

// A 16-bit WAV of `samples` (interleaved), header and all.
std::vector<uint8_t> wav_of(const std::vector<int16_t>& samples, uint16_t channels, uint32_t rate) {
    std::vector<uint8_t> b;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto tag = [&](const char* t) { b.insert(b.end(), t, t + 4); };
    const uint32_t bytes = static_cast<uint32_t>(2 * samples.size());
    tag("RIFF");
    u32(36 + bytes);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(1);
    u16(channels);
    u32(rate);
    u32(2 * channels * rate);
    u16(static_cast<uint16_t>(2 * channels));
    u16(16);
    tag("data");
    u32(bytes);
    for (int16_t v : samples) u16(static_cast<uint16_t>(v));
    return b;
}

// Noise and a tone, every sample its own, with quiet stretches that change
// the model's block types.
std::vector<int16_t> sound(size_t frames, int channels) {
    std::vector<int16_t> s(frames * static_cast<size_t>(channels));
    uint32_t r = 11;
    for (size_t i = 0; i < s.size(); ++i) {
        r = r * 1664525u + 1013904223u;
        const double tone = 9000.0 * std::sin(0.05 * static_cast<double>(i / static_cast<size_t>(channels)));
        const double scale = i / static_cast<size_t>(channels) % 7000 < 500 ? 0.01 : 1.0;
        s[i] = static_cast<int16_t>(scale * (tone + static_cast<double>(static_cast<int32_t>(r >> 20) - 2048)));
    }
    return s;
}

std::string write_temp(const std::vector<uint8_t>& bytes, const char* name) {
    const std::string path = std::string(::testing::TempDir()) + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// The frame the model gives at `sequence` from the history now taken, in layer 0.
const FrameResult* frame_of(LiveAnalysis& live, History& history, uint64_t sequence) {
    const float* h[2] = {history.channel(0), history.channel(1)};
    live.step(h, sequence, 0);
    return live.layer_frame_all(0);
}

// Frames 0 .. n - 1 of a fresh model fed the file's blocks from the start
// (padded with zeros, then a block of zeros): each frame's entropy and
// energies, per channel.
std::vector<float> values_of(const FrameResult& f) {
    std::vector<float> v;
    for (int c = 0; c < f.channels; ++c) {
        v.push_back(f.pe[c]);
        v.insert(v.end(), f.energy[c], f.energy[c] + f.bands);
        v.insert(v.end(), f.threshold[c], f.threshold[c] + f.bands);
    }
    return v;
}
std::vector<std::vector<float>> straight_frames(const std::vector<int16_t>& s, int channels, int rate,
                                                WindowType window, int64_t n) {
    LiveAnalysis live;
    live.start(rate, window, 1, channels);
    const size_t blocks = s.size() / static_cast<size_t>(channels) / g_bufferSize + 2;
    std::vector<std::vector<float>> block(channels, std::vector<float>(blocks * g_bufferSize, 0.0f));
    for (size_t i = 0; i < s.size(); ++i)
        block[i % static_cast<size_t>(channels)][i / static_cast<size_t>(channels)] =
            static_cast<float>(s[i]) / 32768.0f;
    std::vector<std::vector<float>> frames;
    for (int64_t k = 0; k < n; ++k) {
        const size_t at = static_cast<size_t>(k) * g_bufferSize;
        const float* h[2] = {block[0].data() + at, channels > 1 ? block[1].data() + at : nullptr};
        live.step(h, static_cast<uint64_t>(k + 2), 0);
        const FrameResult* f = live.layer_frame_all(0);
        if (f == nullptr || f->index != k) return {};
        frames.push_back(values_of(*f));
    }
    return frames;
}

// A 16-bit mono WAV of `frames` samples of a ramp, header and all.
std::vector<uint8_t> wav_bytes(uint32_t frames, uint32_t rate) {
    std::vector<uint8_t> b;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto tag = [&](const char* t) { b.insert(b.end(), t, t + 4); };
    tag("RIFF");
    u32(36 + 2 * frames);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(2 * rate);
    u16(2);
    u16(16);
    tag("data");
    u32(2 * frames);
    for (uint32_t i = 0; i < frames; ++i) u16(static_cast<uint16_t>((i % 200) * 100));
    return b;
}

TEST(FilePlaybackOnAPipe, ItsLengthIsKnownOnceReadToItsEndAndItNeverLoops) {
    char dir[] = "/tmp/corvane-pipe-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string fifo = std::string(dir) + "/sound";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    constexpr uint32_t kFrames = 5000, kRate = 44100;  // two whole blocks and part of a third
    std::thread writer([&] {
        const std::vector<uint8_t> bytes = wav_bytes(kFrames, kRate);
        const int fd = open(fifo.c_str(), O_WRONLY);
        if (fd < 0) return;
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        close(fd);
    });

    AudioShared shared;
    shared.alloc();
    LiveAnalysis live;
    live.start(kRate, kWindowHann, g_layerDepth, 1);
    {
        auto reader = std::make_unique<SoundReader>(fifo);
        ASSERT_FALSE(reader->seekable());
        FilePlayback playback(std::move(reader), fifo, shared, live);
        EXPECT_EQ(playback.frames(), -1);
        EXPECT_LT(playback.length_seconds(), 0.0);
        playback.toggle_loop();
        EXPECT_FALSE(playback.loops());

        playback.start_reading();
        std::vector<float> out(g_bufferSize);
        for (int i = 0; i < 2000 && !playback.ended(); ++i) {
            playback.next_block(out.data(), static_cast<unsigned>(g_bufferSize));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(playback.ended());
        EXPECT_EQ(playback.frames(), 3);
        EXPECT_DOUBLE_EQ(playback.length_seconds(), static_cast<double>(kFrames) / kRate);
    }
    writer.join();
    shared.release();
    unlink(fifo.c_str());
    rmdir(dir);
}

TEST(FilePlaybackLoop, TheLastSampleRunsIntoTheFirstEachPassShowsTheFilesFramesAndOffEndsThePass) {
    // Three whole blocks and 700 frames: the passes fall across the blocks.
    constexpr int kRate = 44100;
    constexpr size_t kFrames = 3 * 2048 + 700;
    const std::vector<int16_t> s = sound(kFrames, 1);
    const std::string path = write_temp(wav_of(s, 1, kRate), "loop.wav");
    const std::vector<std::vector<float>> expected = straight_frames(s, 1, kRate, kWindowHann, 4);
    ASSERT_EQ(expected.size(), 4u);

    AudioShared shared;
    shared.alloc();
    LiveAnalysis live;
    live.start(kRate, kWindowHann, g_layerDepth, 1);
    std::vector<float> heard;
    std::vector<int64_t> shown;
    {
        FilePlayback playback(std::make_unique<SoundReader>(path), path, shared, live);
        playback.toggle_loop();
        playback.start_reading();
        std::vector<float> out(g_bufferSize);
        // Ten passes, then the loop off: the pass under way plays to its end.
        for (int i = 0; i < 20000 && !playback.ended(); ++i) {
            if (heard.size() >= 10 * kFrames && playback.loops()) playback.toggle_loop();
            const int64_t before = shared.nframe.load();
            playback.next_block(out.data(), static_cast<unsigned>(g_bufferSize));
            if (shared.nframe.load() == before) {  // the read-ahead is behind: nothing sent
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            heard.insert(heard.end(), out.begin(), out.end());
            shared.history.take();
            playback.feed_model(shared.history.sequence());
            const FrameResult* f = frame_of(live, shared.history, shared.history.sequence());
            if (f == nullptr) continue;
            shown.push_back(f->index);
            ASSERT_LT(f->index, 4);
            ASSERT_EQ(firstBitDifference(values_of(*f), expected[static_cast<size_t>(f->index)]), -1)
                << "frame " << f->index;
        }
        EXPECT_TRUE(playback.ended());
    }
    // Whole passes without a gap, then silence.
    size_t passes = 10;
    while (passes * kFrames < heard.size() && heard[passes * kFrames] != 0.0f) ++passes;
    EXPECT_LE(passes, 11u) << "the loop went on after it was turned off";
    ASSERT_GE(heard.size(), passes * kFrames);
    for (size_t i = 0; i < heard.size(); ++i)
        ASSERT_EQ(bits(heard[i]), bits(i < passes * kFrames ? static_cast<float>(s[i % kFrames]) / 32768.0f : 0.0f))
            << "sample " << i;
    // Every pass shows its last frame, then the next pass's frames from 0.
    int wraps = 0;
    for (size_t i = 1; i < shown.size(); ++i) {
        if (shown[i] < shown[i - 1]) {
            ++wraps;
            EXPECT_EQ(shown[i - 1], 3) << "at shown frame " << i;
        }
    }
    EXPECT_GE(wraps, 8);
    shared.release();
    std::remove(path.c_str());
}

TEST(FilePlaybackSeek, ALongRecomputationGoesOnInSlicesAndEndsOnTheFrameOfAStraightRun) {
    // Two minutes of stereo at 96 kHz, recomputed from its start under another
    // window: many slices' worth.
    constexpr int kRate = 96000;
    const std::vector<int16_t> s = sound(120 * kRate, 2);
    const std::string path = write_temp(wav_of(s, 2, kRate), "long.wav");

    AudioShared shared;
    shared.alloc();
    LiveAnalysis live;
    live.start(kRate, kWindowHann, g_layerDepth, 2);
    {
        FilePlayback playback(std::make_unique<SoundReader>(path), path, shared, live);
        playback.toggle_pause();
        playback.seek_to(20);
        ASSERT_FALSE(playback.seeking()) << "a short seek is done at once";
        playback.window_changed();
        live.set_window(kWindowBlackman);
        const int64_t goal = playback.frames() - 30;
        playback.seek_to(goal - 2);
        ASSERT_TRUE(playback.seeking());
        int slices = 0;
        double progress = playback.seek_progress();
        // Steps during the recomputation add up, and do not set it back.
        for (int delta : {+1, +1}) {
            playback.poll();
            ++slices;
            ASSERT_TRUE(playback.seeking());
            EXPECT_GT(playback.seek_progress(), progress);
            progress = playback.seek_progress();
            playback.step(delta);
            EXPECT_GE(playback.seek_progress(), progress);
            progress = playback.seek_progress();
        }
        EXPECT_EQ(playback.position(), goal);
        EXPECT_EQ(playback.seek_frame(), goal);
        while (playback.seeking()) {
            EXPECT_GE(playback.seek_progress(), progress);
            EXPECT_LT(playback.seek_progress(), 1.0);
            progress = playback.seek_progress();
            playback.poll();
            ASSERT_LT(++slices, 100000);
        }
        EXPECT_GT(slices, 3);
        EXPECT_EQ(playback.position(), goal);
        shared.history.take();
        ASSERT_EQ(shared.history.sequence(), static_cast<uint64_t>(goal + 2));
        const FrameResult* f = frame_of(live, shared.history, shared.history.sequence());
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->index, goal);
        const std::vector<std::vector<float>> expected = straight_frames(s, 2, kRate, kWindowBlackman, goal + 1);
        ASSERT_EQ(expected.size(), static_cast<size_t>(goal + 1));
        EXPECT_EQ(firstBitDifference(values_of(*f), expected.back()), -1);
    }
    shared.release();
    std::remove(path.c_str());
}

}  // namespace
