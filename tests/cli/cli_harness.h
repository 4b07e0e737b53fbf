// What the corvane-analyse tests share: a private folder, sound files
// written and read with libsndfile, the built program run as a child with
// its output captured, and CSV split into fields.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace cli_test {

constexpr const char* kProgram = CORVANE_ANALYSE;  // the built program

// A folder of its own under TMPDIR, removed with everything in it.
class TempDir {
public:
    TempDir() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/corvane-cli.XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        ::nftw(
            path_.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // Every entry, hidden ones included, sorted.
    std::vector<std::string> list() const {
        std::vector<std::string> names;
        if (DIR* d = ::opendir(path_.c_str())) {
            while (dirent* e = ::readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
            ::closedir(d);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string path_;
};

inline std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_text(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Interleaved samples of a sound file, as libsndfile delivers them.
struct Sound {
    int rate = 0;
    int channels = 0;
    std::vector<float> samples;  // [frames x channels]
};

// format: libsndfile's, e.g. SF_FORMAT_WAV | SF_FORMAT_PCM_16.
inline void write_sound(const std::string& path, int format, const Sound& s) {
    SF_INFO info{};
    info.samplerate = s.rate;
    info.channels = s.channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr) throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const sf_count_t frames = static_cast<sf_count_t>(s.samples.size() / s.channels);
    const sf_count_t n = sf_writef_float(f, s.samples.data(), frames);
    sf_close(f);
    if (n != frames) throw std::runtime_error(path + ": short write");
}

inline Sound read_sound(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr) throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    Sound s{info.samplerate, info.channels, {}};
    std::vector<float> chunk(4096 * static_cast<size_t>(info.channels));
    sf_count_t n;
    while ((n = sf_readf_float(f, chunk.data(), 4096)) > 0)
        s.samples.insert(s.samples.end(), chunk.begin(), chunk.begin() + n * info.channels);
    sf_close(f);
    return s;
}

// A deterministic test signal per channel: a tone, faint noise, and clicks
// every `clickEvery` frames (0: none) so that the model switches blocks.
inline Sound test_signal(int rate, int channels, double seconds, int64_t clickEvery) {
    Sound s{rate, channels, {}};
    const int64_t frames = static_cast<int64_t>(seconds * rate);
    s.samples.resize(static_cast<size_t>(frames * channels));
    uint32_t state = 12345;
    for (int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            state = state * 1664525u + 1013904223u;
            const double noise = static_cast<double>(state >> 8) / 8388608.0 - 1.0;
            double v = 0.3 * std::sin(2 * M_PI * (440.0 + 220.0 * c) * i / rate) + 0.01 * noise;
            if (clickEvery > 0 && i % clickEvery == clickEvery / 2) v = 0.9;
            s.samples[static_cast<size_t>(i * channels + c)] = static_cast<float>(v);
        }
    return s;
}

// A finished (or killed) run of the program.
struct Result {
    int status = -1;  // exit status, or -1 when it died by a signal
    int signal = 0;   // the signal that ended it, or 0
    std::string out;  // standard output
    std::string err;  // standard error
};

struct RunOptions {
    // Run as user and group 65534 (when we are root). The program is opened
    // before the change of user and started from that descriptor, so the
    // run does not depend on whether that user may enter the folders on the
    // way to the build tree (a checkout under /root, a mktemp -d folder).
    bool asNobody = false;
    // Bytes written into the program's standard input through a pipe, by a
    // thread of their own so that neither side waits on a full pipe;
    // nullptr: standard input is /dev/null.
    const std::string* input = nullptr;
    // Called with the child's pid while it runs; the run's result follows
    // once the child has ended.
    std::function<void(pid_t)> whileRunning;
};

// In the child after fork: says on its standard error why the program did not
// start, so that a test shows the cause rather than an empty capture.
[[noreturn]] inline void child_fail(const char* what, int status) {
    const std::string line = std::string("test harness: ") + what + " " + kProgram + ": " + std::strerror(errno) + "\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
    ::_exit(status);
}

// Runs the program with args; standard output and error go to files in a
// folder of their own, read back once the child has ended.
inline Result run_program(const std::vector<std::string>& args, const RunOptions& opt = {}) {
    TempDir capture;
    const std::string outPath = capture / "out", errPath = capture / "err";
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(kProgram));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int fds[2] = {-1, -1};
    if (opt.input != nullptr && ::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int program = ::open(kProgram, O_RDONLY | O_CLOEXEC);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        if (opt.input != nullptr) {
            ::dup2(fds[0], STDIN_FILENO);
            ::close(fds[0]);
            ::close(fds[1]);
        } else {
            const int devnull = ::open("/dev/null", O_RDONLY);
            ::dup2(devnull, STDIN_FILENO);
        }
        // The program decides about these itself, whatever the test runner set.
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGQUIT, SIG_DFL);  // a shell's background job would inherit it ignored
        ::umask(022);
        if (opt.asNobody && ::geteuid() == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                child_fail("cannot become user nobody", 125);
            ::fexecve(program, argv.data(), environ);
        } else {
            ::execv(kProgram, argv.data());
        }
        child_fail("cannot start the program", 127);
    }
    std::thread writer;
    if (opt.input != nullptr) {
        ::close(fds[0]);
        writer = std::thread([&opt, fd = fds[1]] {
            // The program may stop reading early (a refused format): a
            // write that fails then just ends the input.
            ::signal(SIGPIPE, SIG_IGN);
            const std::string& in = *opt.input;
            size_t at = 0;
            while (at < in.size()) {
                const ssize_t n = ::write(fd, in.data() + at, in.size() - at);
                if (n <= 0) break;
                at += static_cast<size_t>(n);
            }
            ::close(fd);
        });
    }
    if (opt.whileRunning) opt.whileRunning(pid);
    int ws = 0;
    ::waitpid(pid, &ws, 0);
    if (writer.joinable()) writer.join();
    Result r;
    if (WIFEXITED(ws)) r.status = WEXITSTATUS(ws);
    if (WIFSIGNALED(ws)) r.signal = WTERMSIG(ws);
    r.out = read_text(outPath);
    r.err = read_text(errPath);
    return r;
}

inline std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    size_t at = 0;
    for (;;) {
        const size_t end = text.find(sep, at);
        parts.push_back(text.substr(at, end - at));
        if (end == std::string::npos) return parts;
        at = end + 1;
    }
}

// CSV text as rows of fields; the text must end with a newline, which ends
// the last row.
inline std::vector<std::vector<std::string>> parse_csv(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    if (text.empty()) return rows;
    if (text.back() != '\n') throw std::runtime_error("CSV does not end with a newline");
    std::vector<std::string> lines = split(text.substr(0, text.size() - 1), '\n');
    for (const std::string& line : lines) rows.push_back(split(line, ','));
    return rows;
}

}  // namespace cli_test
