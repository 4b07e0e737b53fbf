// The read-ahead ring of a recording, its hand-over to the audio thread, the
// clock that stands in for an audio device, and the transport with its model
// checkpoints.
#include "engine/file_playback.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>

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

double seconds_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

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
      slotBlock_(kRingBlocks, 0),
      slotFrames_(kRingBlocks, static_cast<uint32_t>(g_bufferSize)),
      slotWrap_(kRingBlocks, 0),
      modelBlock_(2 * static_cast<size_t>(g_bufferSize), 0.0f),
      scanBlock_(slotFloats_, 0.0f),
      scanNewer_(slotFloats_, 0.0f),
      zeros_(slotFloats_, 0.0f) {}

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

void FilePlayback::read_ahead_failed(const FileError& e) {
    if (const auto* changed = dynamic_cast<const FileChanged*>(&e))
        file_changed(*changed);
    else
        say(PlaybackError::kReadFailed, e.what());
    readEnd_.store(true, std::memory_order_release);
}

void FilePlayback::read_ahead() {
    while (!stop_.load(std::memory_order_acquire)) {
        std::unique_lock<std::mutex> lock(readerLock_);
        const uint64_t w = written_.load(std::memory_order_relaxed);
        // The block before the audio thread's stays too: a history may start
        // with it.
        const uint64_t taken = taken_.load(std::memory_order_acquire);
        const uint64_t oldest = std::min(taken > 0 ? taken - 1 : 0, modelled_.load(std::memory_order_acquire));
        // Full, at the end or failed: wait for the audio thread or a seek.
        if (w - oldest >= kRingBlocks || readEnd_.load(std::memory_order_relaxed)) {
            lock.unlock();
            std::this_thread::sleep_for(kReadAheadPause);
            continue;
        }
        float* block = slot(w);
        size_t got = 0;
        const bool loop = loop_.load(std::memory_order_relaxed) && blocks_ > 0;
        bool wrap = false;
        if (fileEnded_ && loop) {
            // The loop: on from the file's first block.
            try {
                reader_->seek(0);
                if (test_) test_->seek(0);
            } catch (const FileError& e) {
                read_ahead_failed(e);
                continue;
            }
            fileEnded_ = false;
            readBlock_ = 0;
            wrap = true;
        }
        if (!fileEnded_) {
            try {
                while (got < static_cast<size_t>(g_bufferSize)) {
                    const size_t n = reader_->read(block + got * channels_, g_bufferSize - got);
                    if (n == 0) break;
                    got += n;
                }
            } catch (const FileError& e) {
                read_ahead_failed(e);
                continue;
            }
            fileEnded_ = got < static_cast<size_t>(g_bufferSize);
            if (fileEnded_ && reader_->cut_off())
                file_cut(static_cast<int64_t>(w) * g_bufferSize + static_cast<int64_t>(got));
            // A file of whole blocks ends on a block's edge: looping, its next
            // block is the first one again.
            if (got == 0 && loop && readBlock_ > 0) continue;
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
            } catch (const FileError& e) {
                read_ahead_failed(e);
                continue;
            }
        }
        slotBlock_[w % kRingBlocks] = readBlock_++;
        slotFrames_[w % kRingBlocks] =
            loop && fileEnded_ && got > 0 ? static_cast<uint32_t>(got) : static_cast<uint32_t>(g_bufferSize);
        slotWrap_[w % kRingBlocks] = wrap ? 1 : 0;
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
    if (!transport.owns_lock() || paused_.load(std::memory_order_relaxed) || seeking_.load(std::memory_order_relaxed)) {
        std::memset(out, 0, floats * sizeof(float));
        return;
    }
    uint64_t t = taken_.load(std::memory_order_relaxed);
    const bool readDone = readEnd_.load(std::memory_order_acquire);
    const uint64_t written = written_.load(std::memory_order_acquire);
    if (t >= written || nFrames != g_bufferSize) {
        std::memset(out, 0, floats * sizeof(float));
        if (readDone && t >= written) ended_.store(true, std::memory_order_release);
        return;
    }
    // The read-ahead behind within a loop's wrap: silence rather than a part
    // (but for a loop of a few samples, which a full ring cannot fill).
    size_t ready = 0;
    for (uint64_t u = t; u < written && ready < nFrames; ++u)
        ready += slotFrames_[u % kRingBlocks] - (u == t ? slotOffset_ : 0);
    if (ready < nFrames && !readDone && written - t < kRingBlocks - 1) {
        std::memset(out, 0, floats * sizeof(float));
        return;
    }
    // One stream per block: read once, so a switch lands on a block boundary.
    const size_t heard = test_ && !hearReference_.load(std::memory_order_relaxed) ? blockFloats_ : 0;
    // The frames of as many blocks as it takes: one, but for the short last
    // block of a loop's pass.
    unsigned int done = 0;
    uint64_t newest = t;
    while (done < nFrames && t < written) {
        const float* block = slot(t) + heard + static_cast<size_t>(slotOffset_) * channels_;
        const unsigned int n = std::min(nFrames - done, slotFrames_[t % kRingBlocks] - slotOffset_);
        float* o = out + static_cast<size_t>(done) * outChannels_;
        if (outChannels_ == channels_) {
            std::memcpy(o, block, static_cast<size_t>(n) * outChannels_ * sizeof(float));
        } else if (channels_ == 1) {
            // A mono file on both speakers.
            for (unsigned int i = 0; i < n; ++i) o[2 * i] = o[2 * i + 1] = block[i];
        } else {
            // A stereo file on a mono output: the two channels mixed.
            for (unsigned int i = 0; i < n; ++i) o[i] = 0.5f * (block[2 * i] + block[2 * i + 1]);
        }
        done += n;
        newest = t;
        slotOffset_ += n;
        if (slotOffset_ == slotFrames_[t % kRingBlocks]) {
            slotOffset_ = 0;
            ++t;
        }
    }
    std::memset(out + static_cast<size_t>(done) * outChannels_, 0, (nFrames - done) * outChannels_ * sizeof(float));
    // The blocks of the frame a paused seek showed: heard, and the picture
    // keeps showing that frame.
    if (newest < silentUntil_.load(std::memory_order_relaxed)) {
        taken_.store(t, std::memory_order_release);
        audio_block_done(shared_);
        return;
    }
    // The history of the newest block reached; at a loop's wrap, the last
    // frame of the pass before (its last block and the look-ahead's zeros).
    const size_t n = static_cast<size_t>(g_bufferSize);
    const bool wrap = slotWrap_[newest % kRingBlocks] != 0 && newest > ringFrom_;
    const float* newer = wrap ? nullptr : slot(newest) + heard;
    const float* older = newest > ringFrom_ ? slot(newest - 1) + heard : nullptr;
    const int64_t sequence = (wrap ? slotBlock_[(newest - 1) % kRingBlocks] + 1 : slotBlock_[newest % kRingBlocks]) + 1;
    for (int c = 0; c < channels_; ++c) {
        float* history = shared_.history.back_channel(c);
        if (older != nullptr) {
            for (size_t i = 0; i < n; ++i) history[i] = history_sample(older[i * channels_ + c]);
        } else {
            std::memcpy(history, shared_.history.newest_channel(c) + n, n * sizeof(float));
        }
        if (newer != nullptr) {
            for (size_t i = 0; i < n; ++i) history[n + i] = history_sample(newer[i * channels_ + c]);
        } else {
            std::fill(history + n, history + 2 * n, 0.0f);
        }
    }
    heard_.store(sequence, std::memory_order_release);
    shared_.history.publish(static_cast<uint64_t>(sequence), wrap ? newest : newest + 1);
    // Only now may the read-ahead reuse the block before the newest one.
    taken_.store(t, std::memory_order_release);
    audio_block_done(shared_);
}

void FilePlayback::feed_model(uint64_t sequence) {
    if (seeking()) return;
    // The ring's blocks up to the history's newest, each with its index in
    // its pass; the model has had the ones before seen() (a paused seek's).
    const uint64_t upto = std::min(shared_.history.tag(), written_.load(std::memory_order_acquire));
    for (uint64_t b = modelled_.load(std::memory_order_relaxed); b < upto; ++b) {
        if (slotWrap_[b % kRingBlocks] != 0) {
            // A loop's next pass: the pass before ends with its look-ahead,
            // and the model starts afresh, as for a file of its own.
            if (static_cast<int64_t>(live_.seen()) == blocks_) model_feed(zeros_.data(), live_.seen());
            live_.restart();
            modelClean_ = true;
        }
        if (static_cast<uint64_t>(slotBlock_[b % kRingBlocks]) == live_.seen()) model_feed(slot(b), live_.seen());
        modelled_.store(b + 1, std::memory_order_release);
    }
    // The last frame shown at a loop's wrap: its look-ahead is not in the ring.
    if (sequence == static_cast<uint64_t>(blocks_) + 1 && static_cast<int64_t>(live_.seen()) == blocks_)
        model_feed(zeros_.data(), live_.seen());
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
    // The audio thread and the read-ahead kept out: the blocks read ahead
    // but not yet heard follow the loop's new state.
    std::lock_guard<std::mutex> transport(transportLock_);
    std::lock_guard<std::mutex> reading(readerLock_);
    const bool on = !loops();
    loop_.store(on, std::memory_order_relaxed);
    const uint64_t w = written_.load(std::memory_order_relaxed);
    const uint64_t t = taken_.load(std::memory_order_relaxed);
    auto unheard = [&](uint64_t u) { return u > t || (u == t && slotOffset_ == 0); };
    auto at = [](uint64_t u) { return static_cast<size_t>(u % kRingBlocks); };
    if (on && fileEnded_ && w > 0) {
        // The end already read: its look-ahead's zeros go unheard, the last
        // block is heard to its last sample, and the read-ahead goes on
        // from the start.
        uint64_t end = w;
        if (slotBlock_[at(w - 1)] == blocks_ && unheard(w - 1)) end = w - 1;
        if (end == w && readEnd_.load(std::memory_order_relaxed)) return;  // the zeros are being heard
        written_.store(end, std::memory_order_relaxed);
        readEnd_.store(false, std::memory_order_relaxed);
        const auto last = static_cast<uint32_t>(reader_->frames() - (blocks_ - 1) * g_bufferSize);
        if (end > t && slotBlock_[at(end - 1)] == blocks_ - 1 && (end - 1 > t || slotOffset_ <= last))
            slotFrames_[at(end - 1)] = last;
    } else if (!on) {
        // Blocks of the next pass read ahead: dropped, and the end read
        // again as without the loop.
        for (uint64_t u = t; u < w; ++u) {
            if (slotWrap_[at(u)] == 0 || !unheard(u)) continue;
            written_.store(u, std::memory_order_relaxed);
            readEnd_.store(false, std::memory_order_relaxed);
            fileEnded_ = true;
            readBlock_ = blocks_;
            if (u > t) slotFrames_[at(u - 1)] = static_cast<uint32_t>(g_bufferSize);
            // A pair's TEST goes on past REF's end for the look-ahead.
            try {
                if (test_) test_->seek(blocks_ * g_bufferSize);
            } catch (const FileError& e) {
                std::cerr << "corvane: " << e.what() << std::endl;
            }
            break;
        }
    }
}

int64_t FilePlayback::shown_frame() const {
    const uint64_t s = shared_.history.sequence();
    return s >= 2 ? static_cast<int64_t>(s - 2) : 0;
}

int64_t FilePlayback::position() const {
    if (seeking()) return seekFrame_;
    // While the blocks of a paused seek's frame are heard, that frame.
    const int64_t s = heard_.load(std::memory_order_acquire);
    return s >= 2 ? s - 2 : 0;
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
    // A seek under way starts again under the new window.
    seekPlanned_ = false;
    seekGoes_ = false;
}

void FilePlayback::poll() {
    // What the paths name now, once a second: a change is said when it
    // happens, not at the next step.
    const auto now = std::chrono::steady_clock::now();
    if (blocks_ >= 0 && now >= nextLook_) {
        nextLook_ = now + kLookEvery;
        files_still_hold();
    }
    if (seeking()) {
        seek_work(seconds_now() + kSliceSeconds);
        return;
    }
    // The loop turned on after the read-ahead had read the end.
    if (loops() && ended() && !paused() && blocks_ > 0) seek_to(0);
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

uint64_t FilePlayback::model_plan(uint64_t sequence) {
    const uint64_t seen = live_.seen();
    if (sequence == 0) {
        if (seen != 0 || !modelClean_) live_.restart();
        modelClean_ = true;
        return 0;
    }
    if (modelClean_ && seen == sequence && live_.latest_index() == static_cast<int64_t>(sequence) - 2) return seen;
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
    return from;
}

void FilePlayback::model_to(uint64_t sequence) {
    for (uint64_t b = model_plan(sequence); b < sequence; ++b) {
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
    readBlock_ = static_cast<int64_t>(sound);
    ringFrom_ = sound;
    slotOffset_ = 0;
    heard_.store(static_cast<int64_t>(next), std::memory_order_release);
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
    if (!seeking()) {
        // The audio thread sends silence from its next block until the seek
        // is done.
        std::lock_guard<std::mutex> transport(transportLock_);
        seeking_.store(true, std::memory_order_relaxed);
    }
    seekFrame_ = std::clamp<int64_t>(frame, 0, frameCount - 1);
    seekPlanned_ = false;
    seekGoes_ = seekGoes_ && seeking();
    seek_work(seconds_now() + kSliceSeconds);
}

double FilePlayback::seek_progress() const {
    if (!seeking()) return 1.0;
    const uint64_t seen = live_.seen();
    const uint64_t goal = seekGoal_;
    if (!seekPlanned_ || goal <= seekFrom_ || seen <= seekFrom_) return 0.0;
    return std::min(1.0, static_cast<double>(seen - seekFrom_) / static_cast<double>(goal - seekFrom_));
}

void FilePlayback::finish_seek() {
    if (seeking()) seek_work(std::numeric_limits<double>::infinity());
}

void FilePlayback::seek_ended() {
    modelClean_ = false;
    seekGoes_ = false;
    std::lock_guard<std::mutex> transport(transportLock_);
    seeking_.store(false, std::memory_order_relaxed);
}

bool FilePlayback::seek_work(double until) {
    const int64_t frameCount = frames();
    // A file cut short, its end found since the goal was set: the frame
    // asked for among the frames it holds.
    if (seekFrame_ > frameCount - 1) {
        seekFrame_ = std::max<int64_t>(0, frameCount - 1);
        seekPlanned_ = false;
    }
    const int64_t p = seekFrame_;
    // Paused, the picture shows frame p at once (its blocks p and p + 1);
    // on resume the sound starts at block p, the picture staying on frame p
    // while blocks p and p + 1 are heard, and goes on from block p + 2.
    // Playing, the sound starts at block p, and the history handed over is
    // the one before it, so that the audio thread's next ones follow on.
    const int64_t next = paused() ? p + 2 : p;
    try {
        // The model to block `next` in slices, checking the clock every few
        // blocks. A seek that replaces one under way, going on from the
        // model as it stands, keeps its progress.
        if (!seekPlanned_ || static_cast<uint64_t>(next) != seekGoal_) {
            const uint64_t seen = live_.seen();
            const uint64_t from = model_plan(static_cast<uint64_t>(next));
            if (!seekGoes_ || from != seen || from < seekFrom_) seekFrom_ = from;
            seekGoal_ = static_cast<uint64_t>(next);
            seekPlanned_ = true;
            seekGoes_ = true;
        }
        for (uint64_t b = live_.seen(); b < static_cast<uint64_t>(next); ++b) {
            scan_block(static_cast<int64_t>(b), scanBlock_.data());
            if (frames() < frameCount) return seek_work(until);  // the read found the cut: the goal again
            model_feed(scanBlock_.data(), b);
            if (b % 16 == 15 && seconds_now() > until) return false;
        }
        std::unique_lock<std::mutex> transport(transportLock_);
        model_to(static_cast<uint64_t>(next));
        scan_block(next - 2, scanBlock_.data());
        scan_block(next - 1, scanNewer_.data());
        // These reads found where a file cut short ends, before the frame:
        // the frame asked for again, among the frames it holds.
        if (frames() < frameCount) {
            transport.unlock();
            return seek_work(until);
        }
        reposition(static_cast<uint64_t>(p), static_cast<uint64_t>(next));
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
        shared_.history.publish(static_cast<uint64_t>(next), static_cast<uint64_t>(next));
        shared_.ready.store(true, std::memory_order_release);
        seeking_.store(false, std::memory_order_relaxed);
        seekGoes_ = false;
    } catch (const FileChanged& e) {
        file_changed(e);
        seek_ended();
    } catch (const FileError& e) {
        // The playback goes on where it was.
        say(PlaybackError::kSeekFailed, std::string(e.what()) + "; the playback stays where it was");
        seek_ended();
    }
    return true;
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
