// The temporary file's life: made beside OUT, renamed over it on success,
// removed on failure, and known to the signal handler while it exists.
#include "cli/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "soundfile/file_error.h"
#include "cli/signals.h"

namespace {

std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

OutputFile::OutputFile(const std::string& path, const struct stat& input, const struct stat* other) : path_(path) {
    // Standard output's buffer lives as long as the process does; a file's is
    // the object's, so that two may be open at once.
    static char stdoutBuffer[kBufferBytes];
    if (path.empty()) {
        name_ = "standard output";
        stream_ = stdout;
        std::setvbuf(stream_, stdoutBuffer, _IOFBF, sizeof stdoutBuffer);
        return;
    }
    buffer_.reset(new char[kBufferBytes]);
    char* const buffer = buffer_.get();
    name_ = path;
    // A new OUT gets the mode any new file gets; a replaced one keeps its own.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode_t mode = 0666 & ~mask;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (st.st_dev == input.st_dev && st.st_ino == input.st_ino)
            throw FileError(path, "is the input file; choose another output");
        if (other != nullptr && st.st_dev == other->st_dev && st.st_ino == other->st_ino)
            throw FileError(path, "is the reference file; choose another output");
        if (S_ISDIR(st.st_mode)) throw FileError(path, std::strerror(EISDIR));
        if (!S_ISREG(st.st_mode)) {
            // A device or a pipe (/dev/null, a FIFO) is written in place:
            // there is no file to keep whole, and renaming would replace it.
            if ((stream_ = std::fopen(path.c_str(), "w")) == nullptr) throw FileError(path, std::strerror(errno));
            std::setvbuf(stream_, buffer, _IOFBF, kBufferBytes);
            return;
        }
        mode = st.st_mode & 07777;
        // OUT as a link to a file: the file is what gets replaced.
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            path_ = real;
            std::free(real);
        }
    }
    const std::string base = base_of(path_);
    if (base.empty()) throw FileError(path, std::strerror(EISDIR));
    const std::string folder = folder_of(path_);
    std::string pattern = folder + "/." + base + ".XXXXXX";
    if (pattern.size() >= static_cast<size_t>(kMaxTempPath)) throw FileError(path, std::strerror(ENAMETOOLONG));

    install_signal_cleanup();
    int fd;
    {
        SignalsBlocked blocked;
        fd = ::mkstemp(pattern.data());
        // A folder that is missing is named by the path itself; any other
        // refusal (not writable, read-only, full) is the folder's, which the
        // path alone would not say.
        if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) throw FileError(path, std::strerror(errno));
        if (fd < 0)
            throw FileError(path, "cannot create a temporary file in " + folder +
                                      " (the output is written there first): " + std::strerror(errno));
        signalSlot_ = set_signal_temp_file(pattern.c_str());
    }
    temp_ = pattern;
    // mkstemp made it private (0600).
    if (::fchmod(fd, mode) != 0 || (stream_ = ::fdopen(fd, "w")) == nullptr) {
        const int e = errno;
        ::close(fd);
        discard();
        throw FileError(path, std::strerror(e));
    }
    std::setvbuf(stream_, buffer, _IOFBF, kBufferBytes);
}

OutputFile::~OutputFile() {
    if (stream_ != nullptr && stream_ != stdout) std::fclose(stream_);
    if (!temp_.empty()) discard();
}

void OutputFile::discard() {
    SignalsBlocked blocked;
    ::unlink(temp_.c_str());
    clear_signal_temp_file(signalSlot_);
    signalSlot_ = -1;
    temp_.clear();
}

void OutputFile::commit(int write_error) {
    if (temp_.empty()) {
        FILE* stream = stream_;
        if (stream != stdout) stream_ = nullptr;
        if (write_error == 0 && std::fflush(stream) != 0) write_error = errno;
        if (stream != stdout && std::fclose(stream) != 0 && write_error == 0) write_error = errno;
        if (write_error != 0) throw FileError(name_, std::strerror(write_error));
        return;
    }
    // On disk before the rename, so that OUT.csv is never a name for a file
    // whose data a crash could still lose.
    FILE* stream = stream_;
    stream_ = nullptr;
    if (write_error == 0 && (std::fflush(stream) != 0 || ::fsync(::fileno(stream)) != 0)) write_error = errno;
    if (std::fclose(stream) != 0 && write_error == 0) write_error = errno;
    if (write_error != 0) {
        discard();
        throw FileError(name_, std::strerror(write_error));
    }
    SignalsBlocked blocked;
    if (::rename(temp_.c_str(), path_.c_str()) != 0) {
        const int e = errno;
        discard();
        throw FileError(name_, std::strerror(e));
    }
    clear_signal_temp_file(signalSlot_);
    signalSlot_ = -1;
    temp_.clear();
}
