// The temporary file's life, and the signal handlers that remove it. The
// handler sees only a fixed buffer and flags, and calls only async-signal-safe
// functions (unlink, write, sigaction, raise).
#include "cli/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cli/file_error.h"

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The temporary file's name for the handler; armed while it exists.
char g_tempPath[4096];
volatile sig_atomic_t g_tempArmed = 0;
volatile sig_atomic_t g_progressVisible = 0;

extern "C" void remove_and_die(int sig)
{
    if (g_tempArmed)
        ::unlink(g_tempPath);
    if (g_progressVisible) {
        static const char kClear[] = "\r\033[K";
        (void)!::write(STDERR_FILENO, kClear, sizeof kClear - 1);
    }
    // SA_RESETHAND has put back the default action: once this handler
    // returns, the re-raised signal ends the process as the signal would.
    ::raise(sig);
}

void install_handlers()
{
    struct sigaction sa {};
    sa.sa_handler = remove_and_die;
    sa.sa_flags = SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (int s : kSignals)
        sigaddset(&sa.sa_mask, s);
    for (int s : kSignals) {
        struct sigaction old {};
        // A signal the shell made us ignore (nohup, background jobs) stays ignored.
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        sigaction(s, &sa, nullptr);
    }
}

// Blocks the handled signals for one scope, so that the handler never sees
// the name half written or the file renamed but still armed.
class SignalsBlocked {
public:
    SignalsBlocked()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int s : kSignals)
            sigaddset(&set, s);
        sigprocmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

private:
    sigset_t old_;
};

std::string folder_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void set_progress_visible(bool visible)
{
    g_progressVisible = visible ? 1 : 0;
}

OutputFile::OutputFile(const std::string& path, const struct stat& input) : path_(path)
{
    static char buffer[1 << 16];
    if (path.empty()) {
        name_ = "standard output";
        stream_ = stdout;
        std::setvbuf(stream_, buffer, _IOFBF, sizeof buffer);
        return;
    }
    name_ = path;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (st.st_dev == input.st_dev && st.st_ino == input.st_ino)
            throw FileError(path, "is the input file; choose another output");
        if (S_ISDIR(st.st_mode))
            throw FileError(path, std::strerror(EISDIR));
        if (!S_ISREG(st.st_mode)) {
            // A device or a pipe (/dev/null, a FIFO) is written in place:
            // there is no file to keep whole, and renaming would replace it.
            if ((stream_ = std::fopen(path.c_str(), "w")) == nullptr)
                throw FileError(path, std::strerror(errno));
            std::setvbuf(stream_, buffer, _IOFBF, sizeof buffer);
            return;
        }
        // OUT as a link to a file: the file is what gets replaced.
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            path_ = real;
            std::free(real);
        }
    }
    const std::string base = base_of(path_);
    if (base.empty())
        throw FileError(path, std::strerror(EISDIR));
    std::string pattern = folder_of(path_) + "/." + base + ".XXXXXX";
    if (pattern.size() >= sizeof g_tempPath)
        throw FileError(path, std::strerror(ENAMETOOLONG));

    install_handlers();
    int fd;
    {
        SignalsBlocked blocked;
        fd = ::mkstemp(pattern.data());
        if (fd < 0)
            throw FileError(path, std::strerror(errno));
        std::memcpy(g_tempPath, pattern.c_str(), pattern.size() + 1);
        g_tempArmed = 1;
    }
    temp_ = pattern;
    // mkstemp makes the file private (0600); OUT gets the mode a new file gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd, 0666 & ~mask) != 0 || (stream_ = ::fdopen(fd, "w")) == nullptr) {
        const int e = errno;
        ::close(fd);
        discard();
        throw FileError(path, std::strerror(e));
    }
    std::setvbuf(stream_, buffer, _IOFBF, sizeof buffer);
}

OutputFile::~OutputFile()
{
    if (stream_ != nullptr && stream_ != stdout)
        std::fclose(stream_);
    if (!temp_.empty())
        discard();
}

void OutputFile::discard()
{
    SignalsBlocked blocked;
    ::unlink(temp_.c_str());
    g_tempArmed = 0;
    temp_.clear();
}

void OutputFile::commit(int write_error)
{
    if (temp_.empty()) {
        FILE* stream = stream_;
        if (stream != stdout)
            stream_ = nullptr;
        if (write_error == 0 && std::fflush(stream) != 0)
            write_error = errno;
        if (stream != stdout && std::fclose(stream) != 0 && write_error == 0)
            write_error = errno;
        if (write_error != 0)
            throw FileError(name_, std::strerror(write_error));
        return;
    }
    // On disk before the rename, so that OUT.csv is never a name for a file
    // whose data a crash could still lose.
    FILE* stream = stream_;
    stream_ = nullptr;
    if (write_error == 0 && (std::fflush(stream) != 0 || ::fsync(::fileno(stream)) != 0))
        write_error = errno;
    if (std::fclose(stream) != 0 && write_error == 0)
        write_error = errno;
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
    g_tempArmed = 0;
    temp_.clear();
}
