// The read-ahead ring of a recording, its hand-over to the audio thread, and
// the clock that stands in for an audio device.
#include "app/file_playback.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iostream>

#include "app/audio.h"
#include "app/audio_watch.h"
#include "app/globals.h"
#include "app/history.h"
#include "app/live_analysis.h"
#include "cli/file_error.h"
#include "cli/sound_reader.h"

namespace {

// How long the read-ahead sleeps while the ring is full: a few times a block
// of the fastest rate (21 ms at 96 kHz), so it keeps well ahead.
constexpr auto kReadAheadPause = std::chrono::milliseconds(5);

// As the live history stores its samples: 0 for a sample that is not finite.
float history_sample(float s) { return std::isfinite(s) ? s : 0.0f; }

}  // namespace

// Members are initialised in their declaration order, which this list relies on: channels_ asks
// reader_, since the parameter is null after the move, and the ring's size needs blockFloats_. A
// stereo block is 2048 x 2 = 4096 floats, and the ring holds 32 of them.
FilePlayback::FilePlayback(std::unique_ptr<SoundReader> reader, AudioShared& shared)
    : reader_(std::move(reader)),
      shared_(shared),
      channels_(reader_->channels()),
      blockFloats_(static_cast<size_t>(g_bufferSize) * static_cast<size_t>(channels_)),
      ring_(kRingBlocks * blockFloats_, 0.0f),
      modelBlock_(2 * static_cast<size_t>(g_bufferSize), 0.0f) {}

FilePlayback::~FilePlayback() {
    // The flag must be set before the joins, as both loops run until they see it; a read-ahead
    // facing a full ring would otherwise keep sleeping. The joinable tests cover threads that were
    // never started.
    stop_.store(true, std::memory_order_release);
    if (clock_thread_.joinable()) clock_thread_.join();
    if (reader_thread_.joinable()) reader_thread_.join();
}

void FilePlayback::start_reading() { reader_thread_ = std::thread(&FilePlayback::read_ahead, this); }

void FilePlayback::start_clock() {
    // The buffer must have its size before the thread starts, because next_block writes a whole
    // block into it.
    clockOut_.assign(blockFloats_, 0.0f);
    clock_thread_ = std::thread(&FilePlayback::clock, this);
}

std::string FilePlayback::take_error() {
    // The exchange clears the flag, so a message is handed out once. Its acquire side pairs with
    // the release in read_ahead and makes error_ readable here.
    if (!failed_.exchange(false, std::memory_order_acq_rel)) return "";
    return error_;
}

void FilePlayback::read_ahead() {
    bool fileEnded = false;
    while (!stop_.load(std::memory_order_acquire)) {
        const uint64_t w = written_.load(std::memory_order_relaxed);
        // A slot is free once both the output and the model are done with it, so the slower count
        // sets the limit. With w = 40, taken_ 20 and modelled_ 8, 40 - 8 = 32 is full: block 40
        // would overwrite slot 8, which the model still needs.
        const uint64_t oldest =
            std::min(taken_.load(std::memory_order_acquire), modelled_.load(std::memory_order_acquire));
        if (w - oldest >= kRingBlocks) {
            std::this_thread::sleep_for(kReadAheadPause);
            continue;
        }
        float* block = slot(w);
        size_t got = 0;
        if (!fileEnded) {
            try {
                // A read may return fewer frames than asked for, so reading goes on until the
                // block is full or a read gives 0. got counts frames, hence the factor channels_.
                while (got < static_cast<size_t>(g_bufferSize)) {
                    const size_t n = reader_->read(block + got * channels_, g_bufferSize - got);
                    if (n == 0) break;
                    got += n;
                }
            } catch (const FileError& e) {
                // The text is complete before the flag is released. The block in progress is
                // dropped, but readEnd_ is still set below, so playback ends after the blocks
                // already written.
                error_ = e.what();
                failed_.store(true, std::memory_order_release);
                break;
            }
            // A short block marks the end. 5000 frames give 2048, 2048 and 904 padded with zeros,
            // then a block of zeros; 4096 frames give two full blocks, and the empty third read
            // becomes the block of zeros.
            fileEnded = got < static_cast<size_t>(g_bufferSize);
            // An empty file has no frame: nothing to send at all.
            if (got == 0 && w == 0) break;
        }
        // Slots are reused, so the unread part still holds an older block's sound until it is
        // cleared.
        std::fill(block + got * channels_, block + blockFloats_, 0.0f);
        written_.store(w + 1, std::memory_order_release);
        // After the last block of sound, one block of zeros; then the end.
        if (fileEnded && got == 0) break;
    }
    readEnd_.store(true, std::memory_order_release);
}

void FilePlayback::next_block(float* out, unsigned int nFrames) {
    const uint64_t t = taken_.load(std::memory_order_relaxed);
    const size_t floats = static_cast<size_t>(nFrames) * static_cast<size_t>(channels_);
    // Read before written_: once the flag is seen, the final count is visible too. In the opposite
    // order, a last block written between the two loads could be missed and the end declared
    // early.
    const bool readDone = readEnd_.load(std::memory_order_acquire);
    if (t >= written_.load(std::memory_order_acquire) || nFrames != g_bufferSize) {
        std::memset(out, 0, floats * sizeof(float));
        if (readDone && t >= written_.load(std::memory_order_acquire)) ended_.store(true, std::memory_order_release);
        return;
    }
    const float* block = slot(t);
    std::memcpy(out, block, floats * sizeof(float));
    for (int c = 0; c < channels_; ++c) {
        float* history = shared_.history.back_channel(c);
        // The upper half of the newest history is the block before this one; it becomes the lower
        // half of the new history.
        std::memcpy(history, shared_.history.newest_channel(c) + nFrames, nFrames * sizeof(float));
        for (unsigned int i = 0; i < nFrames; ++i) history[nFrames + i] = history_sample(block[i * channels_ + c]);
    }
    shared_.history.publish();
    // Advanced only after the last read from the slot, since the read-ahead may then refill it
    // once the model has had it too.
    taken_.store(t + 1, std::memory_order_release);
    audio_block_done(shared_);
}

void FilePlayback::feed_model(uint64_t sequence) {
    const size_t n = static_cast<size_t>(g_bufferSize);
    float* channel[2] = {modelBlock_.data(), modelBlock_.data() + n};
    // The history is published just before taken_ advances, so sequence can be one ahead; the
    // smaller count leaves that block for the next call.
    const uint64_t sent = std::min(sequence, taken_.load(std::memory_order_acquire));
    for (uint64_t b = live_analysis_seen(); b < sent; ++b) {
        const float* block = slot(b);
        for (int c = 0; c < channels_; ++c)
            for (size_t i = 0; i < n; ++i) channel[c][i] = block[i * channels_ + c];
        // For a mono file the second row keeps the zeros it was constructed with.
        live_analysis_feed(channel, b);
        modelled_.store(b + 1, std::memory_order_release);
    }
}

namespace {
FilePlayback* s_active = nullptr;
}  // namespace

void file_playback_set_active(FilePlayback* playback) { s_active = playback; }

FilePlayback* file_playback_active() { return s_active; }

void FilePlayback::clock() {
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(g_bufferSize) / g_sampleRate));
    auto due = Clock::now();
    while (!stop_.load(std::memory_order_acquire)) {
        next_block(clockOut_.data(), static_cast<unsigned int>(g_bufferSize));
        // Adding to the due time, not to the present, stops delays from accumulating: at 44100 Hz
        // a block is due every 46.4 ms, and after a late wake-up the next sleeps are shorter.
        due += period;
        std::this_thread::sleep_until(due);
    }
}

int file_callback(void* outputBuffer, void* /*inputBuffer*/, unsigned int nFrames, double /*streamTime*/,
                  RtAudioStreamStatus status, void* userData) {
    if (status != 0) {
        std::cout << "Stream over/underflow detected." << std::endl;
    }
    static_cast<FilePlayback*>(userData)->next_block(static_cast<float*>(outputBuffer), nFrames);
    // RtAudio takes 2 as a request to abort the stream at once and 0 as a request to continue.
    return audio_watch_abort_requested() ? 2 : 0;
}
