// Guards the reader's opening of a named pipe: it never blocks without a
// word. No writer within the wait: refused, naming the pipe; a writer that
// comes late: read as any WAV.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "soundfile/file_error.h"
#include "soundfile/sound_reader.h"

namespace {

class NamedPipe : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(mkdtemp(dir_), nullptr);
        path_ = std::string(dir_) + "/sound";
        ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
    }
    void TearDown() override {
        unlink(path_.c_str());
        rmdir(dir_);
    }
    char dir_[32] = "/tmp/corvane-fifo-XXXXXX";
    std::string path_;
};

TEST_F(NamedPipe, WithoutAWriterIsRefusedAfterItsWait) {
    const auto t0 = std::chrono::steady_clock::now();
    try {
        SoundReader reader(path_);
        FAIL() << "opened a pipe nobody writes to";
    } catch (const FileError& e) {
        EXPECT_EQ(std::string(e.what()), path_ + ": a named pipe that no program wrote to within 10 s");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
}

TEST_F(NamedPipe, AWriterThatComesLateIsRead) {
    constexpr uint32_t kFrames = 3000;
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::vector<uint8_t> b;
        auto u32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        auto u16 = [&](uint32_t v) {
            for (int i = 0; i < 2; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        auto tag = [&](const char* t) { b.insert(b.end(), t, t + 4); };
        tag("RIFF");
        u32(36 + 2 * kFrames);
        tag("WAVE");
        tag("fmt ");
        u32(16);
        u16(1);
        u16(1);
        u32(44100);
        u32(88200);
        u16(2);
        u16(16);
        tag("data");
        u32(2 * kFrames);
        for (uint32_t i = 0; i < kFrames; ++i) u16(1000);
        const int fd = open(path_.c_str(), O_WRONLY);
        if (fd < 0) return;
        for (size_t done = 0; done < b.size();) {
            const ssize_t n = write(fd, b.data() + done, b.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        close(fd);
    });
    SoundReader reader(path_);
    EXPECT_FALSE(reader.seekable());
    EXPECT_EQ(reader.rate(), 44100);
    std::vector<float> data(4096);
    size_t total = 0;
    for (size_t n; (n = reader.read(data.data(), data.size())) > 0;) {
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(data[i], 1000.0f / 32768.0f);
        total += n;
    }
    EXPECT_EQ(total, kFrames);
    writer.join();
}

}  // namespace
