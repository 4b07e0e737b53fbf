// Guards a recording played from a pipe: its length is unknown until it has
// been read to its end, and then known (the status row's "?" goes); the loop,
// which would need a seek, stays off.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "analysis/live_analysis.h"
#include "engine/audio_shared.h"
#include "engine/file_playback.h"
#include "soundfile/sound_reader.h"

namespace {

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

}  // namespace
