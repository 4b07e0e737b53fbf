// A recording played block by block: a read-ahead thread reads the file into
// a bounded ring of blocks, and the audio callback (or the clock, without an
// audio device) takes one block per call, sends it to the output and hands it
// to the display as the history. Owns the reader, the ring and the threads.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <rtaudio/RtAudio.h>

class SoundReader;
struct AudioShared;

class FilePlayback {
public:
    // Blocks of 2048 frames the read-ahead holds: about 1.5 s at 44.1 kHz,
    // 512 KiB for a stereo file, whatever the file's length.
    static constexpr int kRingBlocks = 32;

    // Takes the opened file (1 or 2 channels; the caller has checked that
    // the model takes it) and the record its blocks are handed over and
    // paced through (g_shared), which outlives it. Allocates the ring;
    // starts nothing.
    FilePlayback(std::unique_ptr<SoundReader> reader, AudioShared& shared);
    // Stops the clock and the read-ahead thread and joins them.
    ~FilePlayback();
    FilePlayback(const FilePlayback&) = delete;
    FilePlayback& operator=(const FilePlayback&) = delete;

    int channels() const { return channels_; }

    // Main thread, before the first block is taken: starts the read-ahead.
    // It reads the file in blocks of 2048 frames, the last one padded with
    // zeros, then adds one block of zeros (the model's look-ahead, so that
    // the last frame is shown), then ends.
    void start_reading();
    // Main thread: sends the blocks at real time from a thread of its own,
    // to no output, for a program without an audio device.
    void start_clock();

    // Audio thread (or the clock's), once per block: the next block
    // interleaved into out (nFrames x channels floats) and published as the
    // history (the previous newest block, then this one, per channel; a
    // sample that is not finite stored as 0), counted and paced as a live
    // block; silence, with nothing published, while the read-ahead is behind
    // or after the end. Never blocks, waits or allocates. nFrames is 2048.
    void next_block(float* out, unsigned int nFrames);

    // Main thread, before a live frame's model step: feeds the model every
    // block sent up to `sequence` (g_shared.history.sequence() of the frame) that it
    // has not had, from the ring, so that its frames are the file's frames
    // however far the display lags. The read-ahead does not reuse a block's
    // slot before the model had it (a display stalled for the whole ring
    // stalls the sound, never the model's time line).
    void feed_model(uint64_t sequence);

    // Any thread: every block was sent.
    bool ended() const { return ended_.load(std::memory_order_acquire); }
    // Main thread, once: a read error met by the read-ahead ("FILE: cause"),
    // empty if none or already taken. The playback ends there.
    std::string take_error();

private:
    void read_ahead();
    void clock();
    float* slot(uint64_t n) { return &ring_[(n % kRingBlocks) * blockFloats_]; }

    std::unique_ptr<SoundReader> reader_;
    AudioShared& shared_;
    int channels_;
    size_t blockFloats_;
    std::vector<float> ring_;        // [kRingBlocks x 2048 x channels] interleaved
    std::atomic<uint64_t> written_{0};  // blocks the read-ahead has filled
    std::atomic<uint64_t> taken_{0};    // blocks the audio thread has sent
    std::atomic<uint64_t> modelled_{0}; // blocks the model has had (main thread)
    std::vector<float> modelBlock_;     // [2 x 2048] one block, channel-major
    std::atomic<bool> readEnd_{false};  // the read-ahead wrote its last block
    std::atomic<bool> ended_{false};
    std::atomic<bool> stop_{false};
    std::atomic<bool> failed_{false};
    std::string error_;  // written by the read-ahead before failed_
    std::thread reader_thread_;
    std::thread clock_thread_;
    std::vector<float> clockOut_;  // the clock's output, discarded
};

// The playback a file-mode program runs (set by main, null otherwise), for the
// display frame's feed_model. Main thread.
void file_playback_set_active(FilePlayback* playback);
FilePlayback* file_playback_active();

// RtAudio output callback for a FilePlayback (userData): its next block as
// float32. A non-zero status prints "Stream over/underflow detected." as the
// live callback does. Returns 0, or 2 once audio_watch_abort_requested().
int file_callback(void* outputBuffer, void* inputBuffer, unsigned int nFrames, double streamTime,
                  RtAudioStreamStatus status, void* userData);
