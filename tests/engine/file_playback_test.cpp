// Guards a recording's playback: from a pipe, its length is unknown until it
// has been read to its end, and then known (the status row's "?" goes), and
// the loop, which would need a seek, stays off; a loop runs the last sample
// into the first with each pass's frames those of a fresh model over the
// file; a long recomputation goes on in slices, its progress rising, with
// the frame a straight run of the model gives. And a file changed under the
// playback: deleted or replaced, it still plays and seeks the file opened;
// written over, it plays what was read before and refuses to seek; each said
// once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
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

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string write_temp(const std::vector<uint8_t>& bytes, const char* name) {
    const std::string path = std::string(::testing::TempDir()) + "/" + name;
    write_bytes(path, bytes);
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

// A 16-bit mono WAV of `frames` samples of a ramp (sample i is
// (i % 200) * step), header and all.
std::vector<uint8_t> wav_bytes(uint32_t frames, uint32_t rate, uint16_t step = 100) {
    std::vector<int16_t> ramp(frames);
    for (uint32_t i = 0; i < frames; ++i) ramp[i] = static_cast<int16_t>(static_cast<uint16_t>((i % 200) * step));
    return wav_of(ramp, 1, rate);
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
        playback.start_reading();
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

// Sample i of the file as opened, as the reader delivers it.
float opened_sample(size_t i) { return static_cast<float>((i % 200) * 100) / 32768.0f; }

TEST(FilePlaybackOfAChangedFile, PlaysAndShowsOnlyTheFileOpenedAndSaysSoOnce) {
    constexpr uint32_t kRate = 44100;
    constexpr int64_t kBlocks = 80;  // more than the read-ahead holds
    const size_t block = static_cast<size_t>(g_bufferSize);
    struct Case {
        const char* change;
        std::function<void(const std::string& path, const std::string& dir)> make;
        PlaybackError::Kind kind;
        std::string words;  // after "PATH: "
        bool seeks;
    };
    const std::string held =
        "corvane holds it open and goes on with it: the sound, steps, seeks and saves are still the file's own";
    const Case cases[] = {
        {"deleted", [](const std::string& path, const std::string&) { std::remove(path.c_str()); },
         PlaybackError::kFileGone, "the file was deleted; " + held, true},
        {"replaced",
         [](const std::string& path, const std::string& dir) {
             const std::string other = dir + "/other.wav";
             write_bytes(other, wav_bytes(30000, 48000, 7));
             std::rename(other.c_str(), path.c_str());
         },
         PlaybackError::kFileGone,
         "another file now has this name; corvane holds the file it opened and goes on with it: the sound, steps, "
         "seeks and saves are still that file's, not the new one's",
         true},
        {"cut in place",
         [](const std::string& path, const std::string&) { ASSERT_EQ(truncate(path.c_str(), 5000), 0); },
         PlaybackError::kFileChanged,
         "the file changed on disk while it was open (written over, cut or extended); the sound read before the "
         "change plays on to its end, but steps and seeks are off (start corvane again for the file as it is now)",
         false},
    };
    for (const Case& c : cases)
        for (const bool polled : {false, true}) {
            // Said by the idle callback's look at the path, or else at the seek.
            SCOPED_TRACE(std::string(c.change) + (polled ? ", then the idle callback" : ", then a seek"));
            char dir[] = "/tmp/corvane-change-XXXXXX";
            ASSERT_NE(mkdtemp(dir), nullptr);
            const std::string path = std::string(dir) + "/take.wav";
            write_bytes(path, wav_bytes(static_cast<uint32_t>(kBlocks * g_bufferSize), kRate));
            // Its time a while back, so that a write now gives it another.
            const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);

            AudioShared shared;
            shared.alloc();
            LiveAnalysis live;
            live.start(kRate, kWindowHann, g_layerDepth, 1);
            {
                FilePlayback playback(std::make_unique<SoundReader>(path), path, shared, live);
                playback.start_reading();
                std::vector<float> out(block);
                // The sound up to the end, block by block: the file opened.
                auto play_out = [&](int64_t& sent) {
                    for (int i = 0; i < 20000 && !playback.ended(); ++i) {
                        const uint64_t before = shared.history.published();
                        playback.next_block(out.data(), static_cast<unsigned>(g_bufferSize));
                        if (shared.history.published() == before) {
                            std::this_thread::sleep_for(std::chrono::milliseconds(1));
                            continue;
                        }
                        for (size_t k = 0; k < block; ++k) {
                            const size_t at = static_cast<size_t>(sent) * block + k;
                            ASSERT_EQ(out[k], sent < kBlocks ? opened_sample(at) : 0.0f)
                                << "block " << sent << " sample " << k;
                        }
                        ++sent;
                        // As the display does: the read-ahead reuses a slot once the model had it.
                        shared.history.take();
                        playback.feed_model(shared.history.sequence());
                    }
                };
                int64_t sent = 0;
                for (int i = 0; i < 2000 && sent == 0; ++i) {
                    playback.next_block(out.data(), static_cast<unsigned>(g_bufferSize));
                    if (shared.history.published() > 0) {
                        for (size_t k = 0; k < block; ++k) ASSERT_EQ(out[k], opened_sample(k));
                        sent = 1;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                ASSERT_EQ(sent, 1);
                c.make(path, dir);
                if (polled) {
                    playback.poll();
                    const PlaybackError e = playback.take_error();
                    EXPECT_EQ(e.kind, c.kind);
                    EXPECT_EQ(e.text, path + ": " + c.words);
                }
                ASSERT_NO_FATAL_FAILURE(play_out(sent));
                ASSERT_TRUE(playback.ended());
                if (c.seeks)
                    EXPECT_EQ(sent, kBlocks + 1) << "the whole file and the look-ahead's block";
                else
                    EXPECT_LT(sent, kBlocks) << "read on after the file was written over";

                // Seeks, twice: the file opened's frames, or none; said once.
                const uint64_t published = shared.history.published();
                for (int64_t frame : {5, 9}) {
                    playback.seek_to(frame);
                    playback.finish_seek();  // a slow build may not finish in one slice
                    if (c.seeks) {
                        shared.history.take();
                        ASSERT_EQ(shared.history.sequence(), static_cast<uint64_t>(frame));
                        const float* h = shared.history.channel(0);
                        for (size_t k = 0; k < 2 * block; ++k)
                            ASSERT_EQ(h[k], opened_sample(static_cast<size_t>(frame - 2) * block + k))
                                << "sample " << k;
                    } else {
                        EXPECT_EQ(shared.history.published(), published) << "a frame shown after the file changed";
                    }
                    const PlaybackError e = playback.take_error();
                    if (frame == 5 && !polled) {
                        EXPECT_EQ(e.kind, c.kind);
                        EXPECT_EQ(e.text, path + ": " + c.words);
                    } else {
                        EXPECT_EQ(e.kind, PlaybackError::kNone) << "said twice";
                    }
                    EXPECT_EQ(playback.take_error().kind, PlaybackError::kNone) << "said twice";
                }
            }
            shared.release();
            std::remove(path.c_str());
            rmdir(dir);
        }
}

// Standard input with a file behind it: read once, never opened again (a
// second reader would move the read-ahead's offset); a seek says once that
// it needs the file's name.
TEST(FilePlaybackOnStandardInput, PlaysTheFileWholeAndRefusesSeeksOnce) {
    char dir[] = "/tmp/corvane-stdin-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/take.wav";
    constexpr int64_t kBlocks = 40;
    write_bytes(path, wav_bytes(static_cast<uint32_t>(kBlocks * g_bufferSize), 44100));
    const int saved = dup(STDIN_FILENO);
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(dup2(fd, STDIN_FILENO), STDIN_FILENO);
    close(fd);
    AudioShared shared;
    shared.alloc();
    LiveAnalysis live;
    live.start(44100, kWindowHann, g_layerDepth, 1);
    {
        FilePlayback playback(std::make_unique<SoundReader>(kStdinPath), kStdinPath, shared, live);
        EXPECT_EQ(playback.frames(), kBlocks);
        playback.start_reading();
        playback.seek_to(3);
        const PlaybackError e = playback.take_error();
        EXPECT_EQ(e.kind, PlaybackError::kSeekFailed);
        EXPECT_EQ(e.text, std::string(kStdinName) +
                              ": cannot seek: frame steps and seeks need the file's name, not standard input; pause "
                              "and play work");
        playback.seek_to(5);
        EXPECT_EQ(playback.take_error().kind, PlaybackError::kNone) << "said twice";
        std::vector<float> out(static_cast<size_t>(g_bufferSize));
        int64_t sent = 0;
        for (int i = 0; i < 20000 && !playback.ended(); ++i) {
            const uint64_t before = shared.history.published();
            playback.next_block(out.data(), static_cast<unsigned>(g_bufferSize));
            if (shared.history.published() == before) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            for (size_t k = 0; k < out.size(); ++k)
                ASSERT_EQ(out[k], sent < kBlocks ? opened_sample(static_cast<size_t>(sent) * out.size() + k) : 0.0f)
                    << "block " << sent << " sample " << k;
            ++sent;
            shared.history.take();
            playback.feed_model(shared.history.sequence());
        }
        EXPECT_EQ(sent, kBlocks + 1);
        EXPECT_EQ(playback.take_error().kind, PlaybackError::kNone);
    }
    shared.release();
    dup2(saved, STDIN_FILENO);
    close(saved);
    std::remove(path.c_str());
    rmdir(dir);
}

// A file cut short: its header promises more than it holds. The playback
// says so as corvane-analyse does and counts, steps and shows only the frames
// it holds: a WAV's from the start, a FLAC's once the reads reach the cut.
TEST(FilePlaybackOfACutFile, SaysItOnceAndKnowsOnlyTheFramesItHolds) {
    // A FLAC's cut lies past the read-ahead's 32 blocks: the step finds it.
    constexpr int64_t kPromised = 200 * 2048;
    for (const bool flac : {false, true}) {
        SCOPED_TRACE(flac ? "FLAC" : "WAV");
        char dir[] = "/tmp/corvane-cut-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        const std::string path = std::string(dir) + (flac ? "/take.flac" : "/take.wav");
        int64_t held = 0;  // the frames the cut file holds
        if (!flac) {
            held = 5 * 2048 + 100;
            std::vector<uint8_t> bytes = wav_bytes(static_cast<uint32_t>(kPromised), 44100);
            bytes.resize(44 + 2 * static_cast<size_t>(held));
            write_bytes(path, bytes);
        } else {
            SF_INFO info{};
            info.samplerate = 44100;
            info.channels = 1;
            info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
            SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
            ASSERT_NE(out, nullptr) << sf_strerror(nullptr);
            std::vector<short> ramp(static_cast<size_t>(kPromised));
            for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<short>((i % 200) * 100);
            ASSERT_EQ(sf_writef_short(out, ramp.data(), kPromised), kPromised);
            sf_close(out);
            struct stat st {};
            ASSERT_EQ(stat(path.c_str(), &st), 0);
            ASSERT_EQ(truncate(path.c_str(), st.st_size * 2 / 5), 0);
            // What libsndfile itself decodes of it, up to where it fails.
            SF_INFO cut{};
            SNDFILE* in = sf_open(path.c_str(), SFM_READ, &cut);
            ASSERT_NE(in, nullptr) << sf_strerror(nullptr);
            ASSERT_EQ(cut.frames, kPromised);
            std::vector<short> chunk(1000);
            for (sf_count_t n; (n = sf_readf_short(in, chunk.data(), 1000)) > 0;) {
                for (sf_count_t k = 0; k < n; ++k)
                    ASSERT_EQ(chunk[static_cast<size_t>(k)], ramp[static_cast<size_t>(held + k)]);
                held += n;
            }
            sf_close(in);
            ASSERT_GT(held, (FilePlayback::kRingBlocks + 2) * 2048);
            ASSERT_LT(held, kPromised);
        }
        const int64_t frames = (held + 2047) / 2048;
        const std::string warning =
            path + ": the file ends after " + std::to_string(held) + " of the " + std::to_string(kPromised) +
            " frames its header promises (truncated?); corvane plays and shows the frames it holds";
        AudioShared shared;
        shared.alloc();
        LiveAnalysis live;
        live.start(44100, kWindowHann, g_layerDepth, 1);
        {
            FilePlayback playback(std::make_unique<SoundReader>(path), path, shared, live);
            playback.start_reading();
            if (flac) {
                EXPECT_EQ(playback.frames(), kPromised / 2048) << "the cut is known before the reads reach it";
            } else {
                EXPECT_EQ(playback.frames(), frames);
                EXPECT_DOUBLE_EQ(playback.length_seconds(), static_cast<double>(held) / 44100.0);
                const PlaybackError e = playback.take_error();
                EXPECT_EQ(e.kind, PlaybackError::kTruncated);
                EXPECT_EQ(e.text, warning);
            }
            // Past the end: the last frame held, its blocks the file's last
            // samples and zeros.
            playback.step(1000);
            playback.finish_seek();  // a slow build may not finish in one slice
            EXPECT_EQ(playback.frames(), frames);
            shared.history.take();
            EXPECT_EQ(shared.history.sequence(), static_cast<uint64_t>(frames + 1));
            const float* h = shared.history.channel(0);
            for (size_t k = 0; k < 4096; ++k) {
                const size_t at = static_cast<size_t>(frames - 1) * 2048 + k;
                ASSERT_EQ(h[k], at < static_cast<size_t>(held) ? opened_sample(at) : 0.0f) << "sample " << k;
            }
            if (flac) {
                const PlaybackError e = playback.take_error();
                EXPECT_EQ(e.kind, PlaybackError::kTruncated);
                EXPECT_EQ(e.text, warning);
                EXPECT_DOUBLE_EQ(playback.length_seconds(), static_cast<double>(held) / 44100.0);
            }
            playback.step(-1);
            playback.finish_seek();
            playback.step(1);
            playback.finish_seek();
            EXPECT_EQ(playback.take_error().kind, PlaybackError::kNone) << "said twice";
        }
        shared.release();
        std::remove(path.c_str());
        rmdir(dir);
    }
}

}  // namespace
