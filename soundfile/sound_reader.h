// A sound file opened read-only through libsndfile, read in chunks of
// interleaved floats (integer formats scaled to [-1, 1), float formats as
// stored). Owns the file; closes it in the destructor.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

struct sf_private_tag;

// The path that names standard input, and the name messages give it.
constexpr const char* kStdinPath = "-";
constexpr const char* kStdinName = "standard input";

// The name messages use for the input at `path`: the path itself, or
// kStdinName for kStdinPath.
std::string input_name(const std::string& path);

class SoundReader {
public:
    // Opens `path` with O_RDONLY (the input is never opened for writing; a
    // named pipe is refused when no program writes to it within 10 s), or
    // takes standard input for kStdinPath (left open: libsndfile reads from a
    // pipe the formats whose header it can read in one pass, WAV, AIFF, AU
    // and the like), and lets libsndfile read the header. Throws FileError
    // naming the input: the system's reason ("No such file or directory",
    // "Permission denied", "Is a directory") or libsndfile's ("Format not
    // recognised.", ...).
    explicit SoundReader(const std::string& path);
    ~SoundReader();
    SoundReader(const SoundReader&) = delete;
    SoundReader& operator=(const SoundReader&) = delete;

    const std::string& name() const { return name_; }  // input_name(path)
    int rate() const { return rate_; }
    int channels() const { return channels_; }
    // Per channel, as the header says; -1 unknown (a pipe, whose writer
    // could not go back to fill the length in, or a format that does not
    // say).
    int64_t frames() const { return frames_; }
    // Per channel, what the header promises: frames(), or more when the file
    // ends before the sound its header announces (the reads then deliver
    // fewer frames than promised); -1 unknown.
    int64_t promised_frames() const { return promised_; }
    // Whether the sound failed to decode before the length its header gives.
    bool cut_off() const { return cutOff_; }
    const struct stat& status() const { return status_; }  // of the opened file

    // Reads up to `frames` frames (frames * channels() floats) into `data`;
    // returns how many, 0 at the end. A file of known length whose sound
    // cannot be decoded to that length (a compressed file cut short) ends
    // where decoding failed, with promised_frames() above the frames read.
    // Throws FileError on another read error (libsndfile's message after
    // what failed) or, on a pipe, when the format needs a seek.
    size_t read(float* data, size_t frames);
    // Whether seek can work: a file, not a pipe.
    bool seekable() const { return seekable_; }
    // The next read starts at frame `frame` (per channel, from the start).
    // Throws FileError with libsndfile's message when the seek fails (always
    // on a pipe).
    void seek(int64_t frame);

private:
    std::string name_;
    sf_private_tag* file_ = nullptr;
    int rate_ = 0;
    int channels_ = 0;
    int64_t frames_ = 0;
    int64_t promised_ = 0;
    bool seekable_ = false;
    int64_t position_ = 0;  // frames read (or sought to) so far
    bool cutOff_ = false;   // the sound failed to decode before its promised end
    struct stat status_ {};
};
