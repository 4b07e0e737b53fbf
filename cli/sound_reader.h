// A sound file opened read-only through libsndfile, read in chunks of
// interleaved floats (integer formats scaled to [-1, 1), float formats as
// stored). Owns the file; closes it in the destructor.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

struct sf_private_tag;

class SoundReader {
public:
    // Opens `path` with O_RDONLY (the input is never opened for writing) and
    // lets libsndfile read its header. Throws FileError naming the path: the
    // system's reason ("No such file or directory", "Permission denied", "Is a
    // directory") or libsndfile's ("Format not recognised.", ...).
    explicit SoundReader(const std::string& path);
    ~SoundReader();
    SoundReader(const SoundReader&) = delete;
    SoundReader& operator=(const SoundReader&) = delete;

    const std::string& path() const { return path_; }
    int rate() const { return rate_; }
    int channels() const { return channels_; }
    int64_t frames() const { return frames_; }  // per channel as the header says; -1 unknown
    const struct stat& status() const { return status_; }  // of the opened file

    // Reads up to `frames` frames (frames * channels() floats) into `data`;
    // returns how many, 0 at the end. Throws FileError on a read error.
    size_t read(float* data, size_t frames);

private:
    std::string path_;
    sf_private_tag* file_ = nullptr;
    int rate_ = 0;
    int channels_ = 0;
    int64_t frames_ = 0;
    struct stat status_ {};
};
