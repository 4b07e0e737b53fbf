// Guards the reader's opening of a named pipe: it never blocks without a
// word. No writer within the wait: refused, naming the pipe; a writer that
// comes late: read as any WAV. And a file changed after its open: what its
// path names now, and reads that only ever return the file as opened.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "soundfile/file_error.h"
#include "soundfile/sound_reader.h"

namespace {

// A 16-bit mono WAV whose header promises `promised` frames, holding
// `frames` (sample i is i % 1000), header and all.
std::vector<uint8_t> wav_bytes(uint32_t frames, uint32_t promised) {
    // The two counts differ only to fake a cut file: wav_bytes(3000, 50000) gives a 44-byte header
    // and 6000 bytes of samples, while the header speaks of 100000.
    std::vector<uint8_t> b;
    auto u32 = [&](uint32_t v) {
        // WAV numbers are little-endian, so the low byte goes first: 44100 (0xAC44) becomes 44 AC
        // 00 00.
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto u16 = [&](uint32_t v) {
        for (int i = 0; i < 2; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto tag = [&](const char* t) { b.insert(b.end(), t, t + 4); };
    tag("RIFF");
    // The RIFF size leaves out its own eight bytes, tag and size: 36 more header bytes, then two
    // per promised frame.
    u32(36 + 2 * promised);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(44100);
    // Bytes per second, 44100 frames of 2 bytes; it has to change with the rate, channels or
    // sample width.
    u32(88200);
    u16(2);
    u16(16);
    tag("data");
    u32(2 * promised);
    // Samples stay in 0 .. 999, so none overflows 16 bits and the tests can expect exactly (i %
    // 1000) / 32768.
    for (uint32_t i = 0; i < frames; ++i) u16(i % 1000);
    return b;
}

// Gives each test its own FIFO in a new folder, with no process holding either end.
class NamedPipe : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(mkdtemp(dir_), nullptr);
        path_ = std::string(dir_) + "/sound";
        ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
    }
    void TearDown() override {
        // The pipe goes first, since rmdir removes only an empty folder.
        unlink(path_.c_str());
        rmdir(dir_);
    }
    char dir_[32] = "/tmp/corvane-fifo-XXXXXX";
    std::string path_;
};

TEST_F(NamedPipe, WithoutAWriterIsRefusedAfterItsWait) {
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::string> said;
    try {
        SoundReader reader(path_, [&](const std::string& w) { said.push_back(w); });
        FAIL() << "opened a pipe nobody writes to";
    } catch (const FileError& e) {
        EXPECT_EQ(std::string(e.what()), path_ + ": a named pipe that no program wrote to within 10 s");
    }
    // The bound is well above the 10 s wait, so a loaded machine does not fail the test.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
    // Comparing the whole list also proves that the notice came exactly once.
    EXPECT_EQ(said, std::vector<std::string>{path_ + ": waiting up to 10 s for a program to write to this named pipe"});
}

TEST_F(NamedPipe, AWriterThatComesLateIsRead) {
    constexpr uint32_t kFrames = 3000;
    std::thread writer([&] {
        // The delay lets the reader reach the pipe first, so that it really has to wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::vector<uint8_t> b = wav_bytes(kFrames, kFrames);
        const int fd = open(path_.c_str(), O_WRONLY);
        if (fd < 0) return;
        // A pipe may take only part of the bytes in one write, so the loop carries on from where
        // the last one stopped.
        for (size_t done = 0; done < b.size();) {
            const ssize_t n = write(fd, b.data() + done, b.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        // Closing the only write end is what gives the reader its end of file.
        close(fd);
    });
    int waits = 0;
    SoundReader reader(path_, [&](const std::string&) { ++waits; });
    EXPECT_EQ(waits, 1) << "the wait for the writer was not said at once";
    EXPECT_FALSE(reader.seekable());
    EXPECT_EQ(reader.rate(), 44100);
    std::vector<float> data(4096);
    size_t total = 0;
    for (size_t n; (n = reader.read(data.data(), data.size())) > 0;) {
        // A read may return fewer frames than asked, so the expected value counts from the total:
        // after 1200 frames, data[0] must be 200 / 32768.
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(data[i], static_cast<float>((total + i) % 1000) / 32768.0f);
        total += n;
    }
    EXPECT_EQ(total, kFrames);
    writer.join();
}

class ChangedFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X's, and SetUp runs again on the same object for each case, so
        // the template is written afresh.
        std::strcpy(dir_, "/tmp/corvane-file-XXXXXX");
        ASSERT_NE(mkdtemp(dir_), nullptr);
        path_ = std::string(dir_) + "/take.wav";
        write(path_, wav_bytes(kFrames, kFrames));
        // Its time a while back, so that a write now gives it another.
        const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path_.c_str(), old, 0), 0);
    }
    void TearDown() override {
        std::remove(path_.c_str());
        rmdir(dir_);
    }
    // Opening truncates an existing file in place, so the path keeps naming the same file; the
    // temporary stream closes before this returns.
    static void write(const std::string& path, const std::vector<uint8_t>& bytes) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    static constexpr uint32_t kFrames = 20000;
    char dir_[32] = {};
    std::string path_;
};

TEST_F(ChangedFile, ThePathSaysWhatBecameOfItAndReadsGiveTheFileOpenedOrNothing) {
    struct Case {
        const char* change;
        std::function<void(const std::string& path, const std::string& dir)> make;
        FileState state;
        bool readable;  // the reads go on with the file opened
    };
    // Deleting or replacing only changes what the path names, and the open file keeps its data.
    // The last two cases alter that file itself; the cut leaves 30000 of 40044 bytes.
    const Case cases[] = {
        {"untouched", [](const std::string&, const std::string&) {}, FileState::kSame, true},
        {"deleted", [](const std::string& p, const std::string&) { std::remove(p.c_str()); }, FileState::kDeleted,
         true},
        {"replaced",
         [](const std::string& p, const std::string& dir) {
             const std::string other = dir + "/other.wav";
             write(other, wav_bytes(kFrames, kFrames));  // the same bytes, another file
             std::rename(other.c_str(), p.c_str());
         },
         FileState::kReplaced, true},
        {"cut in place", [](const std::string& p, const std::string&) { ASSERT_EQ(truncate(p.c_str(), 30000), 0); },
         FileState::kChanged, false},
        {"written over with the same bytes",
         [](const std::string& p, const std::string&) { write(p, wav_bytes(kFrames, kFrames)); }, FileState::kChanged,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        // The framework has already run SetUp once and runs TearDown after the last case, so this
        // order keeps the pairs balanced.
        TearDown();  // a fresh file for each case
        SetUp();
        {
            SoundReader reader(path_);
            std::vector<float> data(kFrames);
            // Reading part of the file first puts the change in the middle of the reading.
            ASSERT_EQ(reader.read(data.data(), 1000), 1000u);
            c.make(path_, dir_);
            EXPECT_EQ(reader.file_state(), c.state);
            if (c.readable) {
                // Starts after the 1000 frames already in data, so the check below covers frames
                // from both sides of the change.
                size_t got = 1000;
                for (size_t n; (n = reader.read(data.data() + got, kFrames - got)) > 0;) got += n;
                ASSERT_EQ(got, kFrames);
                for (size_t i = 0; i < kFrames; ++i) ASSERT_EQ(data[i], static_cast<float>(i % 1000) / 32768.0f);
            } else {
                try {
                    reader.read(data.data(), kFrames);
                    ADD_FAILURE() << "read the file after it was written over";
                } catch (const FileChanged& e) {
                    EXPECT_EQ(std::string(e.what()), path_ +
                                                         ": the file changed on disk while it was open "
                                                         "(written over, cut or extended)");
                }
            }
        }
    }
}

TEST_F(ChangedFile, AFileShorterThanItsHeaderPromisesIsWarnedAboutWithBothCounts) {
    write(path_, wav_bytes(3000, 50000));
    SoundReader reader(path_);
    EXPECT_EQ(reader.frames(), 3000);
    EXPECT_EQ(reader.promised_frames(), 50000);
    EXPECT_EQ(reader.truncation_warning(3000),
              path_ + ": the file ends after 3000 of the 50000 frames its header promises (truncated?)");
    write(path_ + ".whole", wav_bytes(3000, 3000));
    SoundReader whole(path_ + ".whole");
    EXPECT_EQ(whole.truncation_warning(3000), "");
    // Left in place, this second file would keep TearDown's rmdir from removing the folder.
    std::remove((path_ + ".whole").c_str());
}

}  // namespace
