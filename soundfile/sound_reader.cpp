// Opening and reading with libsndfile on a descriptor we opened ourselves (or
// standard input), so that the system's reason for a refused open reaches the
// user unchanged; what libsndfile only notes in its log, found there.
#include "soundfile/sound_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "soundfile/file_error.h"

namespace {

// How long a named pipe may go without a writer before it is refused.
constexpr int kFifoWaitMs = 10000;

// Whether a named pipe opened without blocking gets something to read (a
// writer's first bytes, or its end) within waitMs.
bool fifo_written(int fd, int waitMs) {
    pollfd p{fd, POLLIN, 0};
    int n;
    do {
        n = ::poll(&p, 1, waitMs);
    } while (n < 0 && errno == EINTR);
    return n > 0;
}

// libsndfile's log line for a seek it could not make on a pipe.
constexpr const char* kPipeSeekNote = "pipe seek";

// Bytes of one frame in the sample encodings stored as plain samples; 0 for
// the others (compressed, or of variable size).
int bytes_per_sample(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW: return 1;
    case SF_FORMAT_PCM_16: return 2;
    case SF_FORMAT_PCM_24: return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: return 4;
    case SF_FORMAT_DOUBLE: return 8;
    default: return 0;
    }
}

// What libsndfile noted while reading the file's header and sound.
std::string sound_log(SNDFILE* file) {
    char log[16384];
    sf_command(file, SFC_GET_LOG_INFO, log, sizeof log);
    log[sizeof log - 1] = '\0';
    return log;
}

// The bytes of sound the header promises when they run past the file's end,
// or 0. libsndfile reads a WAV, AIFF or AU file whose data chunk runs past
// the end up to the end, and gives the frames there as the file's length;
// the size the header gave is only in its log, on the data chunk's line
// "data : N (should be M)" (" SSND : ..." in AIFF, "  Data Size   : ..." in
// AU), N the header's byte count and M what the file holds. (AIFF's SSND
// chunk starts with 8 bytes of offset and block size before the sound.)
constexpr int64_t kSsndFields = 8;

int64_t bytes_promised_past_end(SNDFILE* file) {
    const std::string log = sound_log(file);
    for (const char* line = log.c_str(); *line != '\0';) {
        const char* end = std::strchr(line, '\n');
        const std::string text(line, end ? end : line + std::strlen(line));
        line = end ? end + 1 : line + text.size();
        const size_t colon = text.find(" : ");
        const size_t first = text.find_first_not_of(' ');
        if (colon == std::string::npos || first >= colon) continue;
        const std::string marker = text.substr(first, text.find_last_not_of(' ', colon) + 1 - first);
        if (marker != "data" && marker != "SSND" && marker != "Data Size") continue;
        long long said = 0, holds = 0;
        char close = 0;
        if (std::sscanf(text.c_str() + colon + 3, "%lld (should be %lld%c", &said, &holds, &close) == 3 &&
            close == ')' && said > holds && holds >= 0)
            return marker == "SSND" ? said - kSsndFields : said;
    }
    return 0;
}

}  // namespace

std::string input_name(const std::string& path) { return path == kStdinPath ? kStdinName : path; }

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

SoundReader::SoundReader(const std::string& path, const std::function<void(const std::string&)>& waiting)
    : path_(path), name_(input_name(path)) {
    const bool stdIn = path == kStdinPath;
    // Without blocking: a named pipe that no program writes to would hold
    // the open for ever, without a word.
    const int fd = stdIn ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw FileError(name_, std::strerror(errno));
    if (::fstat(fd, &status_) != 0 || S_ISDIR(status_.st_mode)) {
        const int e = S_ISDIR(status_.st_mode) ? EISDIR : errno;
        if (!stdIn) ::close(fd);
        throw FileError(name_, std::strerror(e));
    }
    if (!stdIn) {
        if (S_ISFIFO(status_.st_mode) && waiting && !fifo_written(fd, 0))
            waiting(name_ + ": waiting up to " + std::to_string(kFifoWaitMs / 1000) +
                    " s for a program to write to this named pipe");
        if (S_ISFIFO(status_.st_mode) && !fifo_written(fd, kFifoWaitMs)) {
            ::close(fd);
            throw FileError(
                name_, "a named pipe that no program wrote to within " + std::to_string(kFifoWaitMs / 1000) + " s");
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    SF_INFO info{};
    // Closes a file's fd, also on failure; standard input stays open.
    file_ = sf_open_fd(fd, SFM_READ, &info, stdIn ? SF_FALSE : SF_TRUE);
    if (file_ == nullptr) throw FileError(name_, sf_strerror(nullptr));
    fd_ = fd;
    rate_ = info.samplerate;
    channels_ = info.channels;
    seekable_ = info.seekable != 0;
    // Read from a pipe, or from a format that does not say, the length is
    // unknown.
    frames_ = info.seekable && info.frames != SF_COUNT_MAX ? info.frames : -1;
    promised_ = frames_;
    const int64_t frameBytes = static_cast<int64_t>(bytes_per_sample(info.format)) * channels_;
    if (frames_ >= 0 && frameBytes > 0) promised_ = std::max(frames_, bytes_promised_past_end(file_) / frameBytes);
}

SoundReader::~SoundReader() { sf_close(file_); }

size_t SoundReader::read(float* data, size_t frames) {
    if (cutOff_) return 0;
    const sf_count_t n = sf_readf_float(file_, data, static_cast<sf_count_t>(frames));
    const sf_count_t got = n > 0 ? n : 0;
    check_unchanged();
    if (sf_error(file_) != SF_ERR_NO_ERROR) {
        // A file whose header gives its length and whose sound fails before
        // it (a FLAC or other compressed copy cut short: "flac decoder lost
        // sync"): what could be read is the sound, as for a cut WAV, and
        // promised_frames() says how much is missing. Elsewhere the error
        // ends the reading, in words that say what failed.
        if (frames_ >= 0 && position_ + got < frames_) {
            cutOff_ = true;
            position_ += got;
            return static_cast<size_t>(got);
        }
        throw FileError(name_,
                        std::string("the sound cannot be decoded here (cut short or damaged?): ") + sf_strerror(file_));
    }
    position_ += got;
    // Some formats (CAF, ...) have libsndfile seek within the file; on a pipe
    // the seek fails, which it only notes in its log, and the reads end early
    // without an error.
    if (n <= 0 && !seekable_ && sound_log(file_).find(kPipeSeekNote) != std::string::npos)
        throw FileError(name_,
                        "libsndfile cannot read this format from a pipe (it has to seek in the file); "
                        "give the file's name instead");
    return n > 0 ? static_cast<size_t>(n) : 0;
}

void SoundReader::seek(int64_t frame) {
    if (!seekable_) throw FileError(name_, "cannot seek in a pipe");
    if (sf_seek(file_, static_cast<sf_count_t>(frame), SEEK_SET) < 0)
        throw FileError(name_, "the sound cannot be decoded up to frame " + std::to_string(frame) +
                                   " (cut short or damaged?): " + sf_strerror(file_));
    position_ = frame;
    cutOff_ = false;
}

void SoundReader::check_unchanged() const {
    // A write to the file since the open changes its size or time. Checked
    // after a read, a change shows whenever it came before the read was
    // done, so that nothing read after it is returned.
    struct stat now {};
    if (S_ISREG(status_.st_mode) && (::fstat(fd_, &now) != 0 || !same_file(now, status_))) throw FileChanged(name_);
}

FileState SoundReader::file_state() const {
    if (path_ == kStdinPath || !S_ISREG(status_.st_mode)) return FileState::kSame;
    struct stat now {};
    if (::stat(path_.c_str(), &now) != 0) return FileState::kDeleted;
    if (now.st_dev != status_.st_dev || now.st_ino != status_.st_ino) return FileState::kReplaced;
    return same_file(now, status_) ? FileState::kSame : FileState::kChanged;
}

std::string SoundReader::truncation_warning(int64_t read) const {
    if (promised_ <= read) return "";
    return name_ + ": the file ends after " + std::to_string(read) + " of the " + std::to_string(promised_) +
           " frames its header promises (truncated?)";
}
