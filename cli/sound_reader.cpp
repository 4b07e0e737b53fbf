// Opening and reading with libsndfile on a descriptor we opened ourselves, so
// that the system's reason for a refused open reaches the user unchanged.
#include "cli/sound_reader.h"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/file_error.h"

SoundReader::SoundReader(const std::string& path) : path_(path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw FileError(path, std::strerror(errno));
    if (::fstat(fd, &status_) != 0 || S_ISDIR(status_.st_mode)) {
        const int e = S_ISDIR(status_.st_mode) ? EISDIR : errno;
        ::close(fd);
        throw FileError(path, std::strerror(e));
    }
    SF_INFO info{};
    file_ = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);  // closes fd, also on failure
    if (file_ == nullptr)
        throw FileError(path, sf_strerror(nullptr));
    rate_ = info.samplerate;
    channels_ = info.channels;
    // Read from a pipe, or from a format that does not say, the length is
    // unknown.
    frames_ = info.seekable && info.frames != SF_COUNT_MAX ? info.frames : -1;
}

SoundReader::~SoundReader()
{
    sf_close(file_);
}

size_t SoundReader::read(float* data, size_t frames)
{
    const sf_count_t n = sf_readf_float(file_, data, static_cast<sf_count_t>(frames));
    if (sf_error(file_) != SF_ERR_NO_ERROR)
        throw FileError(path_, sf_strerror(file_));
    return n > 0 ? static_cast<size_t>(n) : 0;
}
