// A sound file opened read-only through libsndfile, read in chunks of
// interleaved floats (integer formats scaled to [-1, 1), float formats as
// stored). Owns the file; closes it in the destructor.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct sf_private_tag;

// The path that names standard input, and the name messages give it.
constexpr const char* kStdinPath = "-";
constexpr const char* kStdinName = "standard input";

// The name messages use for the input at `path`: the path itself, or
// kStdinName for kStdinPath.
std::string input_name(const std::string& path);

// What the path a reader opened names now, against the file opened then.
enum class FileState {
    kSame,      // the file opened, unchanged
    kChanged,   // the file opened, written since (its size or time changed)
    kReplaced,  // another file (moved or copied over the path)
    kDeleted,   // nothing (or nothing the program may look at)
};

// Whether two status records are of one file in one state: device, inode,
// size and modification time.
bool same_file(const struct stat& a, const struct stat& b);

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
    // `waiting`, when given, is called once with "NAME: waiting ..." before
    // the wait for a named pipe's writer begins.
    explicit SoundReader(const std::string& path, const std::function<void(const std::string&)>& waiting = {});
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
    const struct stat& status() const { return status_; }  // of the opened file, at the open
    // What the path names now (kSame for standard input and named pipes).
    FileState file_state() const;
    // "NAME: the file ends after N of the M frames its header promises
    // (truncated?)" once `read` frames were read of promised_frames(); ""
    // when no frame the header promises is missing.
    std::string truncation_warning(int64_t read) const;

    // Reads up to `frames` frames (frames * channels() floats) into `data`;
    // returns how many, 0 at the end. A file of known length whose sound
    // cannot be decoded to that length (a compressed file cut short) ends
    // where decoding failed, with promised_frames() above the frames read.
    // Throws FileError on another read error (libsndfile's message after
    // what failed) or, on a pipe, when the format needs a seek; FileChanged
    // once the file has been written since it was opened (checked after each
    // read, so that what a read returns is always the file as opened).
    size_t read(float* data, size_t frames);
    // Whether seek can work: a file, not a pipe.
    bool seekable() const { return seekable_; }
    // The next read starts at frame `frame` (per channel, from the start).
    // Throws FileError on a pipe, and when the sound cannot be decoded up to
    // the frame (a compressed file cut short), with libsndfile's message.
    void seek(int64_t frame);

private:
    // Throws FileChanged when the file's size or time differs from the open's.
    void check_unchanged() const;

    std::string path_;
    std::string name_;
    int fd_ = -1;  // the file's descriptor, owned by libsndfile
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
