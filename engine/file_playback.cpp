// The read-ahead ring of a recording, its hand-over to the audio thread, the
// clock that stands in for an audio device, and the transport with its model
// checkpoints.
#include "engine/file_playback.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iostream>

#include "engine/audio.h"
#include "server/audio_watch.h"
#include "engine/history.h"
#include "analysis/live_analysis.h"
#include "soundfile/file_error.h"
#include "soundfile/sound_reader.h"

namespace {

// How long the read-ahead sleeps while the ring is full: a few times a block
// of the fastest rate (21 ms at 96 kHz), so it keeps well ahead.
constexpr auto kReadAheadPause = std::chrono::milliseconds(5);

// How often the idle callback looks at what the file's path names.
constexpr auto kLookEvery = std::chrono::seconds(1);

// As the live history stores its samples: 0 for a sample that is not finite.
float history_sample(float s) { return std::isfinite(s) ? s : 0.0f; }

}  // namespace

FilePlayback::FilePlayback(std::unique_ptr<SoundReader> reader, std::string path, AudioShared& shared,
                           LiveAnalysis& live)
    : FilePlayback(std::move(reader), std::move(path), nullptr, "", shared, live) {}

FilePlayback::FilePlayback(std::unique_ptr<SoundReader> reader, std::string path, std::unique_ptr<AlignedTest> test,
                           std::string testPath, AudioShared& shared, LiveAnalysis& live)
    : reader_(std::move(reader)),
      path_(std::move(path)),
      shared_(shared),
      live_(live),
      rate_(reader_->rate()),
      channels_(reader_->channels()),
      outChannels_(channels_),
      blocks_(reader_->seekable() && reader_->frames() >= 0 ? (reader_->frames() + g_bufferSize - 1) / g_bufferSize
                                                            : -1),
      spacing_(static_cast<uint64_t>(std::max(1.0, std::round(kCheckpointSeconds * rate_ / g_bufferSize)))),
      blockFloats_(static_cast<size_t>(g_bufferSize) * static_cast<size_t>(channels_)),
      test_(std::move(test)),
      testPath_(std::move(testPath)),
      slotFloats_(test_ ? 2 * blockFloats_ : blockFloats_),
      noise_(test_ ? std::make_unique<NoiseFrames>(rate_, channels_) : nullptr),
      ring_(kRingBlocks * slotFloats_, 0.0f),
      modelBlock_(2 * static_cast<size_t>(g_bufferSize), 0.0f),
      scanBlock_(slotFloats_, 0.0f),
      scanNewer_(slotFloats_, 0.0f) {}

FilePlayback::~FilePlayback() {
    stop_.store(true, std::memory_order_release);
    if (clock_thread_.joinable()) clock_thread_.join();
    if (reader_thread_.joinable()) reader_thread_.join();
}

void FilePlayback::start_reading() {
    open_scan();
    reader_thread_ = std::thread(&FilePlayback::read_ahead, this);
}

void FilePlayback::start_clock() {
    outChannels_ = channels_;  // to no output: the file's own layout
    clockOut_.assign(blockFloats_, 0.0f);
    clock_thread_ = std::thread(&FilePlayback::clock, this);
}

PlaybackError FilePlayback::take_error() {
    std::lock_guard<std::mutex> lock(sayLock_);
    if (unsaid_.empty()) return {};
    PlaybackError e = std::move(unsaid_.front());
    unsaid_.erase(unsaid_.begin());
    return e;
}

void FilePlayback::say(PlaybackError::Kind kind, const std::string& text) {
    std::lock_guard<std::mutex> lock(sayLock_);
    if (std::find(said_.begin(), said_.end(), text) != said_.end()) return;
    said_.push_back(text);
    unsaid_.push_back(PlaybackError{kind, text});
}

void FilePlayback::open_scan() {
    // Shorter than its header promises: said as corvane-analyse says it.
    const std::string cut = reader_->truncation_warning(reader_->frames());
    if (!cut.empty()) say(PlaybackError::kTruncated, cut + "; corvane plays and shows the frames it holds");
    // Standard input (a file behind it, else blocks_ < 0) cannot be opened
    // again: a second reader would share its offset with the read-ahead.
    if (blocks_ < 0 || path_ == kStdinPath) return;
    auto opened_again = [this](const std::string& path, const SoundReader& opened) -> std::unique_ptr<SoundReader> {
        try {
            auto again = std::make_unique<SoundReader>(path);
            if (same_file(again->status(), opened.status())) return again;
        } catch (const FileError&) {}
        fileChanged_.store(true, std::memory_order_relaxed);
        say(PlaybackError::kFileChanged, opened.name() +
                                             ": the path no longer names the file opened (deleted, replaced or "
                                             "written over at the start); it plays on, but steps and seeks are off");
        return nullptr;
    };
    scan_ = opened_again(path_, *reader_);
    scanNext_ = 0;
    if (test_ && scan_) {
        std::unique_ptr<SoundReader> test = opened_again(testPath_, test_->reader());
        if (test) scanTest_ = std::make_unique<AlignedTest>(std::move(test), test_->delay());
        scanTestNext_ = 0;
    }
}

void FilePlayback::file_cut(int64_t held) {
    int64_t was = heldFrames_.load(std::memory_order_relaxed);
    do {
        if (was >= 0 && was <= held) return;  // known already
    } while (!heldFrames_.compare_exchange_weak(was, held, std::memory_order_acq_rel));
    say(PlaybackError::kTruncated, reader_->truncation_warning(held) + "; corvane plays and shows the frames it holds");
}

void FilePlayback::file_changed(const FileChanged& e) {
    fileChanged_.store(true, std::memory_order_relaxed);
    say(PlaybackError::kFileChanged,
        std::string(e.what()) +
            "; the sound read before the change plays on to its end, but steps and seeks are off "
            "(start corvane again for the file as it is now)");
}

bool FilePlayback::files_still_hold() {
    if (fileChanged_.load(std::memory_order_relaxed)) return false;
    bool hold = true;
    const SoundReader* readers[] = {reader_.get(), test_ ? &test_->reader() : nullptr};
    for (const SoundReader* r : readers) {
        if (r == nullptr) continue;
        switch (r->file_state()) {
        case FileState::kSame: break;
        case FileState::kDeleted:
            say(PlaybackError::kFileGone, r->name() +
                                              ": the file was deleted; corvane holds it open and goes on with it: "
                                              "the sound, steps, seeks and saves are still the file's own");
            break;
        case FileState::kReplaced:
            say(PlaybackError::kFileGone, r->name() +
                                              ": another file now has this name; corvane holds the file it opened "
                                              "and goes on with it: the sound, steps, seeks and saves are still "
                                              "that file's, not the new one's");
            break;
        case FileState::kChanged:
            file_changed(FileChanged(r->name()));
            hold = false;
            break;
        }
    }
    return hold;
}

void FilePlayback::read_ahead() {
    while (!stop_.load(std::memory_order_acquire)) {
        std::unique_lock<std::mutex> lock(readerLock_);
        const uint64_t w = written_.load(std::memory_order_relaxed);
        const uint64_t oldest =
            std::min(taken_.load(std::memory_order_acquire), modelled_.load(std::memory_order_acquire));
        // Full, at the end or failed: wait for the audio thread or a seek.
        if (w - oldest >= kRingBlocks || readEnd_.load(std::memory_order_relaxed)) {
            lock.unlock();
            std::this_thread::sleep_for(kReadAheadPause);
            continue;
        }
        float* block = slot(w);
        size_t got = 0;
        if (!fileEnded_) {
            try {
                while (got < static_cast<size_t>(g_bufferSize)) {
                    const size_t n = reader_->read(block + got * channels_, g_bufferSize - got);
                    if (n == 0) break;
                    got += n;
                }
            } catch (const FileChanged& e) {
                file_changed(e);
                readEnd_.store(true, std::memory_order_release);
                continue;
            } catch (const FileError& e) {
                say(PlaybackError::kReadFailed, e.what());
                readEnd_.store(true, std::memory_order_release);
                continue;
            }
            fileEnded_ = got < static_cast<size_t>(g_bufferSize);
            if (fileEnded_ && reader_->cut_off())
                file_cut(static_cast<int64_t>(w) * g_bufferSize + static_cast<int64_t>(got));
            // A pipe's length is known once it has been read to its end.
            if (fileEnded_ && blocks_ < 0)
                pipeFrames_.store(static_cast<int64_t>(w) * g_bufferSize + static_cast<int64_t>(got),
                                  std::memory_order_release);
            // An empty file has no frame: nothing to send at all.
            if (got == 0 && w == 0) {
                readEnd_.store(true, std::memory_order_release);
                continue;
            }
        }
        std::fill(block + got * channels_, block + blockFloats_, 0.0f);
        // A pair's TEST, the same block on REF's time base, past REF's end
        // too (the last frame's noise runs into it, as corvane-analyse's).
        if (test_) {
            try {
                test_->read(block + blockFloats_, static_cast<size_t>(g_bufferSize));
            } catch (const FileChanged& e) {
                file_changed(e);
                readEnd_.store(true, std::memory_order_release);
                continue;
            } catch (const FileError& e) {
                say(PlaybackError::kReadFailed, e.what());
                readEnd_.store(true, std::memory_order_release);
                continue;
            }
        }
        written_.store(w + 1, std::memory_order_release);
        // After the last block of sound, one block of zeros; then the end.
        if (fileEnded_ && got == 0) readEnd_.store(true, std::memory_order_release);
    }
}

void FilePlayback::set_output_channels(int channels) { outChannels_ = channels; }

void FilePlayback::next_block(float* out, unsigned int nFrames) {
    const size_t floats = static_cast<size_t>(nFrames) * static_cast<size_t>(outChannels_);
    // While a seek moves things, or paused: silence, and no block taken.
    std::unique_lock<std::mutex> transport(transportLock_, std::try_to_lock);
    if (!transport.owns_lock() || paused_.load(std::memory_order_relaxed)) {
        std::memset(out, 0, floats * sizeof(float));
        return;
    }
    const uint64_t t = taken_.load(std::memory_order_relaxed);
    const bool readDone = readEnd_.load(std::memory_order_acquire);
    if (t >= written_.load(std::memory_order_acquire) || nFrames != g_bufferSize) {
        std::memset(out, 0, floats * sizeof(float));
        if (readDone && t >= written_.load(std::memory_order_acquire)) ended_.store(true, std::memory_order_release);
        return;
    }
    // One stream per block: read once, so a switch lands on a block boundary.
    const float* block = slot(t) + (test_ && !hearReference_.load(std::memory_order_relaxed) ? blockFloats_ : 0);
    if (outChannels_ == channels_) {
        std::memcpy(out, block, floats * sizeof(float));
    } else if (channels_ == 1) {
        // A mono file on both speakers.
        for (unsigned int i = 0; i < nFrames; ++i) out[2 * i] = out[2 * i + 1] = block[i];
    } else {
        // A stereo file on a mono output: the two channels mixed.
        for (unsigned int i = 0; i < nFrames; ++i) out[i] = 0.5f * (block[2 * i] + block[2 * i + 1]);
    }
    taken_.store(t + 1, std::memory_order_release);
    // The blocks of the frame a paused seek showed: heard, and the picture
    // keeps showing that frame.
    if (t < silentUntil_.load(std::memory_order_relaxed)) {
        audio_block_done(shared_);
        return;
    }
    for (int c = 0; c < channels_; ++c) {
        float* history = shared_.history.back_channel(c);
        std::memcpy(history, shared_.history.newest_channel(c) + nFrames, nFrames * sizeof(float));
        for (unsigned int i = 0; i < nFrames; ++i) history[nFrames + i] = history_sample(block[i * channels_ + c]);
    }
    shared_.history.publish(t + 1);
    audio_block_done(shared_);
}

void FilePlayback::feed_model(uint64_t sequence) {
    const uint64_t sent = std::min(sequence, taken_.load(std::memory_order_acquire));
    for (uint64_t b = live_.seen(); b < sent; ++b) {
        model_feed(slot(b), b);
        modelled_.store(b + 1, std::memory_order_release);
    }
}

void FilePlayback::model_feed(const float* block, uint64_t index) {
    if (modelClean_ && index % spacing_ == 0) {
        const size_t n = static_cast<size_t>(index / spacing_);
        if (checkpoints_.size() <= n) checkpoints_.resize(n + 1);
        if (!checkpoints_[n].valid) live_.save(checkpoints_[n]);
    }
    const size_t n = static_cast<size_t>(g_bufferSize);
    float* channel[2] = {modelBlock_.data(), modelBlock_.data() + n};
    for (int c = 0; c < channels_; ++c)
        for (size_t i = 0; i < n; ++i) channel[c][i] = block[i * channels_ + c];
    live_.feed(channel, index);
    // A pair: frame `index` is block `index` (hop 2048); its noise from the
    // same two blocks.
    if (noise_) noise_->compute(block, block + blockFloats_, static_cast<int64_t>(index), live_.window_type());
}

const float* FilePlayback::noise(int64_t frame, int channel) const {
    return noise_ ? noise_->noise(frame, channel) : nullptr;
}

int64_t FilePlayback::frames() const {
    const int64_t held = heldFrames_.load(std::memory_order_acquire);
    if (blocks_ >= 0) return held < 0 ? blocks_ : std::min(blocks_, (held + g_bufferSize - 1) / g_bufferSize);
    const int64_t read = pipeFrames_.load(std::memory_order_acquire);
    return read < 0 ? -1 : (read + g_bufferSize - 1) / g_bufferSize;
}

double FilePlayback::length_seconds() const {
    const int64_t held = heldFrames_.load(std::memory_order_acquire);
    const int64_t frames = blocks_ < 0 ? pipeFrames_.load(std::memory_order_acquire)
                           : held >= 0 ? held
                                       : reader_->frames();
    return frames < 0 ? -1.0 : static_cast<double>(frames) / rate_;
}

void FilePlayback::toggle_loop() {
    if (blocks_ < 0) {
        std::cerr << "corvane: " << reader_->name() << " cannot loop: the loop needs a file, not a pipe." << std::endl;
        return;
    }
    loop_ = !loop_;
}

int64_t FilePlayback::shown_frame() const {
    const uint64_t s = shared_.history.sequence();
    return s >= 2 ? static_cast<int64_t>(s - 2) : 0;
}

int64_t FilePlayback::position() const {
    // While the blocks of a paused seek's frame are heard, that frame.
    const uint64_t t = std::max(taken_.load(std::memory_order_acquire), silentUntil_.load(std::memory_order_relaxed));
    return t >= 2 ? static_cast<int64_t>(t - 2) : 0;
}

void FilePlayback::toggle_pause() {
    // At the end, or paused on the last frame (a step past the end): from
    // the start, with one press.
    const bool atLast = paused() && blocks_ > 0 && position() >= blocks_ - 1;
    if ((ended() && !paused()) || atLast) {
        paused_.store(false, std::memory_order_relaxed);
        seek_to(0);
        return;
    }
    paused_.store(!paused(), std::memory_order_relaxed);
}

void FilePlayback::step(int delta) {
    // A pipe cannot step: seek_to only says so, and the sound plays on.
    if (blocks_ >= 0) paused_.store(true, std::memory_order_relaxed);
    seek_to(position() + delta);
}

void FilePlayback::seek_by(double seconds) {
    seek_to(position() + std::lround(seconds * rate_ / static_cast<double>(g_bufferSize)));
}

void FilePlayback::window_changed() {
    checkpoints_.clear();
    modelClean_ = false;
}

void FilePlayback::poll() {
    // What the paths name now, once a second: a change is said when it
    // happens, not at the next step.
    const auto now = std::chrono::steady_clock::now();
    if (blocks_ >= 0 && now >= nextLook_) {
        nextLook_ = now + kLookEvery;
        files_still_hold();
    }
    if (loop_ && ended() && !paused() && blocks_ > 0) seek_to(0);
}

void FilePlayback::scan_block(int64_t index, float* out) {
    size_t got = 0;
    // Past the end of a file cut short, once known: zeros, without a seek
    // that cannot decode there.
    const int64_t held = heldFrames_.load(std::memory_order_acquire);
    if (index >= 0 && index < blocks_ && (held < 0 || index * g_bufferSize < held)) {
        if (scanNext_ != index) scan_->seek(index * g_bufferSize);
        while (got < static_cast<size_t>(g_bufferSize)) {
            const size_t n = scan_->read(out + got * channels_, g_bufferSize - got);
            if (n == 0) break;
            got += n;
        }
        if (scan_->cut_off()) file_cut(index * g_bufferSize + static_cast<int64_t>(got));
        scanNext_ = index + 1;
    }
    std::fill(out + got * channels_, out + blockFloats_, 0.0f);
    if (test_) {
        // Read on without a seek when the blocks come in order, as the
        // model's recomputation asks for them.
        if (scanTestNext_ != index) scanTest_->seek(index * g_bufferSize);
        scanTest_->read(out + blockFloats_, static_cast<size_t>(g_bufferSize));
        scanTestNext_ = index + 1;
    }
}

void FilePlayback::model_to(uint64_t sequence) {
    const uint64_t seen = live_.seen();
    if (sequence == 0) {
        if (seen != 0 || !modelClean_) live_.restart();
        modelClean_ = true;
        return;
    }
    if (modelClean_ && seen == sequence && live_.latest_index() == static_cast<int64_t>(sequence) - 2) return;
    // The newest checkpoint before the last block to feed; the fresh model
    // at block 0 holds for every window.
    uint64_t from = 0;
    const LiveCheckpoint* start = nullptr;
    for (size_t n = std::min(checkpoints_.size(), static_cast<size_t>((sequence - 1) / spacing_ + 1)); n-- > 0;) {
        if (checkpoints_[n].valid && checkpoints_[n].block < sequence &&
            (checkpoints_[n].windowType == live_.window_type() || checkpoints_[n].block == 0)) {
            start = &checkpoints_[n];
            break;
        }
    }
    if (start != nullptr) from = start->block;
    // Going on from the model as it stands is cheaper when it lies between.
    if (modelClean_ && seen < sequence && seen >= from) {
        from = seen;
    } else if (start != nullptr) {
        live_.restore(*start);
    } else {
        live_.restart();
    }
    modelClean_ = true;
    for (uint64_t b = from; b < sequence; ++b) {
        scan_block(static_cast<int64_t>(b), scanBlock_.data());
        model_feed(scanBlock_.data(), b);
    }
}

void FilePlayback::reposition(uint64_t sound, uint64_t next) {
    std::lock_guard<std::mutex> lock(readerLock_);
    fileEnded_ = static_cast<int64_t>(sound) >= blocks_;
    if (!fileEnded_) reader_->seek(static_cast<int64_t>(sound) * g_bufferSize);
    if (test_) test_->seek(static_cast<int64_t>(sound) * g_bufferSize);
    readEnd_.store(static_cast<int64_t>(sound) > blocks_, std::memory_order_release);
    written_.store(sound, std::memory_order_relaxed);
    taken_.store(sound, std::memory_order_relaxed);
    // The model has had the blocks before `next`; the ring keeps the ones
    // from `sound` on for the audio thread.
    modelled_.store(sound, std::memory_order_relaxed);
    silentUntil_.store(next, std::memory_order_relaxed);
    ended_.store(false, std::memory_order_release);
}

void FilePlayback::seek_to(int64_t frame) {
    if (blocks_ < 0) {
        std::cerr << "corvane: " << reader_->name() << " cannot seek: frame steps and seeks need a file, "
                  << "not a pipe; pause and play work." << std::endl;
        return;
    }
    const int64_t frameCount = frames();
    if (frameCount <= 0 || !files_still_hold()) return;
    if (!scan_) {
        say(PlaybackError::kSeekFailed, reader_->name() +
                                            ": cannot seek: frame steps and seeks need the file's name, not standard "
                                            "input; pause and play work");
        return;
    }
    const int64_t p = std::clamp<int64_t>(frame, 0, frameCount - 1);
    // Paused, the picture shows frame p at once (its blocks p and p + 1);
    // on resume the sound starts at block p, the picture staying on frame p
    // while blocks p and p + 1 are heard, and goes on from block p + 2.
    // Playing, the sound starts at block p, and the history handed over is
    // the one before it, so that the audio thread's next ones follow on.
    const int64_t next = paused() ? p + 2 : p;
    // The audio thread sends silence until everything is in place.
    std::unique_lock<std::mutex> transport(transportLock_);
    try {
        model_to(static_cast<uint64_t>(next));
        scan_block(next - 2, scanBlock_.data());
        scan_block(next - 1, scanNewer_.data());
        // These reads found where a file cut short ends, before the frame:
        // the frame asked for again, among the frames it holds.
        if (frames() < frameCount) {
            transport.unlock();
            seek_to(frame);
            return;
        }
        reposition(static_cast<uint64_t>(p), static_cast<uint64_t>(next));
    } catch (const FileChanged& e) {
        file_changed(e);
        modelClean_ = false;
        return;
    } catch (const FileError& e) {
        // The playback goes on where it was.
        say(PlaybackError::kSeekFailed, std::string(e.what()) + "; the playback stays where it was");
        modelClean_ = false;
        return;
    }
    // The frame shown's noise, whichever checkpoint the model came from.
    if (noise_ && next >= 2)
        noise_->compute(scanBlock_.data(), scanBlock_.data() + blockFloats_, next - 2, live_.window_type());
    const size_t n = static_cast<size_t>(g_bufferSize);
    const size_t heard = test_ && !hearReference_.load(std::memory_order_relaxed) ? blockFloats_ : 0;
    for (int c = 0; c < channels_; ++c) {
        float* history = shared_.history.back_channel(c);
        for (size_t i = 0; i < n; ++i) {
            history[i] = history_sample(scanBlock_[heard + i * channels_ + c]);
            history[n + i] = history_sample(scanNewer_[heard + i * channels_ + c]);
        }
    }
    shared_.history.publish(static_cast<uint64_t>(next));
    shared_.ready.store(true, std::memory_order_release);
}

void FilePlayback::clock() {
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(g_bufferSize) / rate_));
    auto due = Clock::now();
    while (!stop_.load(std::memory_order_acquire)) {
        next_block(clockOut_.data(), static_cast<unsigned int>(g_bufferSize));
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
    return audio_watch_abort_requested() ? 2 : 0;
}
