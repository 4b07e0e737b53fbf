// A recording played block by block: a read-ahead thread reads the file into
// a bounded ring of blocks, and the audio callback (or the clock, without an
// audio device) takes one block per call, sends it to the output and hands it
// to the display as the history. The transport (pause, frame steps, seeks,
// loop) runs on the main thread: it brings the model to the frame asked for
// from the nearest checkpoint of its state, publishes that frame's history
// and moves the read-ahead there. Owns the reader, the ring, the threads and
// the checkpoints.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <rtaudio/RtAudio.h>

#include "analysis/live_analysis.h"
#include "engine/noise_frames.h"
#include "engine/reference_pair.h"
#include "engine/sizes.h"
#include "soundfile/file_error.h"

class FileChanged;
class SoundReader;
struct AudioShared;

// What a recording's playback has to say, once each: a read that failed, or
// what became of the file under it. `text` is "FILE: what happened; what
// still works".
struct PlaybackError {
    enum Kind {
        kNone,
        kReadFailed,   // the sound ends there
        kFileChanged,  // written over while open: the sound read plays on, steps and seeks are off
        kFileGone,     // deleted or replaced: the file opened, held open, still plays and steps
        kTruncated,    // shorter than its header promises: the frames it holds play and step
        kSeekFailed,   // a step or seek could not read its frame: the playback stays
    };
    Kind kind = kNone;
    std::string text;
};

class FilePlayback {
public:
    // Blocks of 2048 frames the read-ahead holds: about 1.5 s at 44.1 kHz,
    // 512 KiB for a stereo file, whatever the file's length.
    static constexpr int kRingBlocks = 32;

    // Model checkpoints lie this many seconds of sound apart (rounded to
    // whole blocks): a step or seek recomputes at most that much.
    static constexpr double kCheckpointSeconds = 10.0;
    // How far the seek keys move.
    static constexpr double kSeekSeconds = 10.0;
    // The longest the model's recomputation for a step or seek holds the
    // main thread at a time; a longer one goes on in slices from poll().
    static constexpr double kSliceSeconds = 0.03;

    // Takes the opened file (1 or 2 channels; the caller has checked that
    // the model takes it), its path, which the transport opens a second time
    // to recompute from a checkpoint, the record its blocks are handed over
    // and paced through and the live model it feeds, both started at the
    // file's rate and outliving it. Allocates the ring; starts nothing.
    FilePlayback(std::unique_ptr<SoundReader> reader, std::string path, AudioShared& shared, LiveAnalysis& live);
    // A reference pair (corvane --reference REF TEST): `reader` and `path`
    // are REF's, which the model gets, as corvane-analyse --reference does;
    // `test` is TEST on REF's time base (engine/reference_pair.h) and
    // `testPath` its path, opened again by the transport. Both are read in
    // step, block by block, into the ring; the test is what is heard and
    // shown first, and hear_reference switches. Both must be files.
    FilePlayback(std::unique_ptr<SoundReader> reader, std::string path, std::unique_ptr<AlignedTest> test,
                 std::string testPath, AudioShared& shared, LiveAnalysis& live);
    // Stops the clock and the read-ahead thread and joins them.
    ~FilePlayback();
    FilePlayback(const FilePlayback&) = delete;
    FilePlayback& operator=(const FilePlayback&) = delete;

    int channels() const { return channels_; }
    // Main thread, before the stream starts: the output's channels, 1 or 2
    // (the file's by default). A mono file on two plays on both; a stereo
    // file on one plays mixed, (L + R) / 2.
    void set_output_channels(int channels);
    int output_channels() const { return outChannels_; }
    // A reference pair's playback.
    bool pair() const { return test_ != nullptr; }

    // ---- A pair's A/B: any thread ----
    // What is heard and shown: the test (false, from the start) or the
    // reference (true). The audio thread reads it once per block, so a
    // switch takes effect at the next block, whole blocks of each stream
    // with no sample lost or repeated; the history (the waterfall) is the
    // block heard.
    void hear_reference(bool reference) { hearReference_.store(reference, std::memory_order_relaxed); }
    bool hearing_reference() const { return hearReference_.load(std::memory_order_relaxed); }
    // Main thread: the noise energies (TEST - REF) of frame `frame`, channel
    // `channel`, as corvane-analyse --reference --hop 2048's noise columns;
    // nullptr when not a pair or not computed (the frames the model had
    // last, and the frame a seek shows, are).
    const float* noise(int64_t frame, int channel) const;

    // Main thread, before the first block is taken: opens the transport's
    // own readers of the files and starts the read-ahead.
    // It reads the file in blocks of 2048 frames, the last one padded with
    // zeros, then adds one block of zeros (the model's look-ahead, so that
    // the last frame is shown), then ends. With the loop on it reads on from
    // the file's start instead: the sound goes on from the first sample
    // right after the last one (the padding and the look-ahead are not
    // heard), and each pass's frames are the file's frames 0 .. frames() - 1,
    // the last one shown while the next pass's first samples are heard.
    void start_reading();
    // Main thread: sends the blocks at real time from a thread of its own,
    // to no output, for a program without an audio device.
    void start_clock();

    // Audio thread (or the clock's), once per block: the next block
    // interleaved into out (nFrames x output_channels() floats) and published as the
    // history (the previous newest block, then this one, per channel; a
    // sample that is not finite stored as 0), counted and paced as a live
    // block; silence, with nothing published, while the read-ahead is behind,
    // after the end or while a step or seek is brought about. The samples run
    // on across a loop's wrap, so that one call may end in the next pass;
    // the history is then that of the newest block it reached. Never blocks,
    // waits or allocates. nFrames is 2048.
    void next_block(float* out, unsigned int nFrames);

    // Main thread, before a live frame's model step: feeds the model every
    // block of the ring up to the newest of the history taken (the tag it
    // was published with) that it has not had, each with its index in its
    // pass (a loop's next pass starting a fresh model), and the look-ahead's
    // zeros when `sequence` (shared.history.sequence() of the frame) is a
    // loop's last frame, so that its frames are the file's frames however
    // far the display lags. The read-ahead does not reuse a block's
    // slot before the model had it (a display stalled for the whole ring
    // stalls the sound, never the model's time line).
    // During a step or seek the model is the transport's: nothing is fed.
    void feed_model(uint64_t sequence);

    // Any thread: every block was sent.
    bool ended() const { return ended_.load(std::memory_order_acquire); }

    // ---- Transport: main thread ----
    // The file's frames (corvane-analyse --hop 2048's rows per channel), -1
    // while its length is unknown (standard input, until it has been read to
    // its end; a compressed file cut short counts the frames its header gives
    // until the reads reach the cut); its length in seconds.
    int64_t frames() const;
    double length_seconds() const;
    // Frame k is shown once the history holding blocks k and k + 1 is taken:
    // the frame of history_sequence() - 2, 0 before the first.
    int64_t shown_frame() const;
    // The frame of the newest history handed to the display, which the
    // display shows from its next frame on, or the frame a step or seek
    // under way goes to: where steps and seeks count from, so that keys
    // pressed faster than frames are drawn, or during a long recomputation,
    // add up.
    int64_t position() const;
    bool paused() const { return paused_.load(std::memory_order_relaxed); }
    bool loops() const { return loop_.load(std::memory_order_relaxed); }
    // A step or seek is under way (the model being brought to its frame in
    // slices), how far, 0 .. 1, and its frame. The sound is silent and the
    // picture holds meanwhile.
    bool seeking() const { return seeking_.load(std::memory_order_relaxed); }
    double seek_progress() const;
    int64_t seek_frame() const { return seekFrame_; }
    // Pauses or resumes sound and picture; at the end, or paused on the last
    // frame, plays from the start. After a paused step or seek the sound
    // resumes with the first sample of the frame shown.
    void toggle_pause();
    // Pauses, then shows the frame `delta` frames from position() (on a
    // file that cannot seek, only says so).
    void step(int delta);
    // Shows the frame `seconds` of sound from position() (clamped to the
    // file), playing on or staying paused as before.
    void seek_by(double seconds);
    // Goes to frame `frame` (clamped to 0 .. frames() - 1), with the model's
    // numbers for it exactly as when played to it from the start under the
    // current window. Paused, the picture shows it and the sound goes on
    // after it on resume; playing, the sound goes on from its first block.
    // A recomputation longer than kSliceSeconds goes on from poll(), the
    // frame shown once it is done; a seek meanwhile replaces its goal. A
    // file that cannot seek (standard input) says so on stderr and stays;
    // so does a file written over since it was opened (said once, by
    // take_error). A path deleted or given to another file does not matter:
    // the file opened is read.
    void seek_to(int64_t frame);
    // The loop on or off; on a pipe, which cannot start again, only says so.
    // The blocks read ahead and not yet heard follow: on, the end already
    // read runs into the start unless its look-ahead is being heard; off,
    // the next pass read ahead is dropped.
    void toggle_loop();
    // The window keys: checkpoints of another window do not hold for the
    // model now, and its state mixes both windows until the next seek.
    void window_changed();
    // Idle callback: a slice of the step or seek under way (at most
    // kSliceSeconds); at the end with the loop on, starts again; once a
    // second, looks at what the file's path names now (said by take_error).
    void poll();
    // Main thread: the step or seek under way finished at once (for a
    // program that needs its frame now).
    void finish_seek();
    // Main thread: the next thing to say (kNone when nothing is new). Each is
    // said once, however many keys meet it.
    PlaybackError take_error();

private:
    void read_ahead();
    void clock();
    // A slot holds one block of REF (or the file) and, for a pair, the same
    // block of the aligned TEST after it.
    float* slot(uint64_t n) { return &ring_[(n % kRingBlocks) * slotFloats_]; }
    // Feeds the model block `index` (interleaved), saving a checkpoint first
    // when the block starts one and the model's state is that of the window.
    void model_feed(const float* block, uint64_t index);
    // The model fed blocks 0 .. sequence - 1, its newest frame sequence - 2.
    void model_to(uint64_t sequence);
    // The model put where feeding it blocks seen() .. sequence - 1 brings it
    // there: at the newest checkpoint that holds, or as it stands; returns
    // the first block to feed.
    uint64_t model_plan(uint64_t sequence);
    // Works on the step or seek under way until it is done (true) or the
    // clock passes `until` (steady_clock seconds; infinity: no limit).
    bool seek_work(double until);
    // A step or seek given up (a read failed): the model's state is no longer
    // a single window's, and the audio thread may go on.
    void seek_ended();
    // Block `index` of the file, interleaved, from the transport's own
    // reader; zeros past the end. A pair: REF's block, then TEST's.
    void scan_block(int64_t index, float* out);
    // Moves the read-ahead and the audio thread to block `sound`, the model's
    // and the history's next block being `next` (sound, or sound + 2 after a
    // paused seek: the blocks between are heard without a new history).
    void reposition(uint64_t sound, uint64_t next);
    // The transport's own readers, opened with the read-ahead while the paths
    // still name the files opened (checked), and kept: they read the files
    // opened whatever becomes of the paths.
    void open_scan();
    // Before a seek: what the paths name now, said once. False when the
    // seek must not read (a file written over since it was opened).
    bool files_still_hold();
    // A file of known length whose sound ends early, at `held` frames (a
    // compressed file cut short, found when the reads reach the cut): the
    // frames counted from then on, said once.
    void file_cut(int64_t held);
    // Steps and seeks off once a file was written over; said once.
    void file_changed(const FileChanged& e);
    // The read-ahead's end at a read that failed: a file written over said
    // as such, any other failure as a read error.
    void read_ahead_failed(const FileError& e);
    // Queues `text` under `kind` unless said before (any thread).
    void say(PlaybackError::Kind kind, const std::string& text);

    std::unique_ptr<SoundReader> reader_;
    std::string path_;
    AudioShared& shared_;
    LiveAnalysis& live_;
    int rate_;  // the file's sampling rate, Hz
    int channels_;
    int outChannels_;                      // the output's, 1 or 2; the file's unless set
    int64_t blocks_;                       // sound blocks of the file, -1 unknown (a pipe)
    std::atomic<int64_t> pipeFrames_{-1};  // a pipe's frames, once read to its end
    std::atomic<int64_t> heldFrames_{-1};  // a file cut short: its frames, once read to the cut
    uint64_t spacing_;                     // blocks between checkpoints
    size_t blockFloats_;                   // one stream's block: 2048 x channels
    std::unique_ptr<AlignedTest> test_;    // a pair's TEST, read with the file (under readerLock_)
    std::string testPath_;
    size_t slotFloats_;  // blockFloats_, twice for a pair
    std::atomic<bool> hearReference_{false};
    std::unique_ptr<AlignedTest> scanTest_;  // the transport's TEST reader
    int64_t scanTestNext_ = -1;              // the block it reads next, -1 before the first
    std::unique_ptr<NoiseFrames> noise_;     // a pair's noise, main thread
    std::vector<float> ring_;                // [kRingBlocks x slotFloats_] interleaved
    // Per slot, written before written_: the block's index in its pass of
    // the file, its frames heard (2048, or fewer for a pass's last block
    // when it loops) and whether it starts a pass after another one.
    std::vector<int64_t> slotBlock_;
    std::vector<uint32_t> slotFrames_;
    std::vector<uint8_t> slotWrap_;
    int64_t readBlock_ = 0;             // the read-ahead's next block in its pass (under readerLock_)
    uint64_t ringFrom_ = 0;             // the first slot since the last reposition (audio thread, under transportLock_)
    uint32_t slotOffset_ = 0;           // frames of slot taken_ already heard (audio thread)
    std::atomic<int64_t> heard_{0};     // the sequence of the newest history sent
    std::atomic<uint64_t> written_{0};  // blocks the read-ahead has filled
    std::atomic<uint64_t> taken_{0};    // blocks the audio thread has sent
    std::atomic<uint64_t> modelled_{0};  // blocks the model has had (main thread)
    // Blocks before this one are sent without a history: the frame a paused
    // seek showed, heard on resume (written under transportLock_).
    std::atomic<uint64_t> silentUntil_{0};
    std::vector<float> modelBlock_;     // [2 x 2048] one block, channel-major
    std::atomic<bool> readEnd_{false};  // the read-ahead wrote its last block
    bool fileEnded_ = false;            // the read-ahead read past the sound (under readerLock_)
    // Held by the read-ahead while it reads a block, by a seek while it moves
    // the reader.
    std::mutex readerLock_;
    // Held by a seek; the audio thread only tries it, and sends silence
    // without taking a block when it cannot have it.
    std::mutex transportLock_;
    std::atomic<bool> paused_{false};
    std::atomic<bool> loop_{false};
    // A step or seek under way: its frame, its goal, the block the model
    // started from and whether the model has been put there (main thread).
    std::atomic<bool> seeking_{false};
    int64_t seekFrame_ = 0;
    uint64_t seekGoal_ = 0;  // the blocks the model is to have had: seekFrame_, + 2 paused
    uint64_t seekFrom_ = 0;
    bool seekPlanned_ = false;
    bool seekGoes_ = false;  // planned before: a new goal keeps the progress when the model goes on
    // The transport's own reader (opened by start_reading) and where it is.
    std::unique_ptr<SoundReader> scan_;
    int64_t scanNext_ = 0;
    std::vector<float> scanBlock_;             // [2048 x channels] one block read
    std::vector<float> scanNewer_;             // the frame's newer block
    std::vector<float> zeros_;                 // [slotFloats_] a block of silence
    std::vector<LiveCheckpoint> checkpoints_;  // [n]: before block n * spacing_
    bool modelClean_ = true;                   // the model's state is that of one window throughout
    std::atomic<bool> ended_{false};
    std::atomic<bool> stop_{false};
    // Written over while open: steps and seeks are off (said once).
    std::atomic<bool> fileChanged_{false};
    std::chrono::steady_clock::time_point nextLook_{};  // the idle callback's next look at the paths
    std::mutex sayLock_;                                // over the two below
    std::vector<PlaybackError> unsaid_;                 // queued, not yet taken
    std::vector<std::string> said_;                     // every text queued so far
    std::thread reader_thread_;
    std::thread clock_thread_;
    std::vector<float> clockOut_;  // the clock's output, discarded
};

// RtAudio output callback for a FilePlayback (userData): its next block as
// float32. A non-zero status prints "Stream over/underflow detected." as the
// live callback does. Returns 0, or 2 once audio_watch_abort_requested().
int file_callback(void* outputBuffer, void* inputBuffer, unsigned int nFrames, double streamTime,
                  RtAudioStreamStatus status, void* userData);
