// Harness of the end-to-end tests: child processes, servers on unique names,
// window grabs and key presses. Owns every process a test starts.
#include "tests/e2e/harness.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <jack/jack.h>

#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>

// Starts the program under test and the servers around it as child processes, then observes them
// from outside through log files, a frame counter file, an X connection and a JACK client. A test
// brings up a display and perhaps an audio server first; each records its name in the session, and
// base_env turns those names into the environment of whatever starts next, so a server started
// after the program is unknown to it. Readiness is found by polling through wait_until, mostly
// together with a check that the process still lives. TearDown stops clients before their servers
// and then searches the program's standard error for reports.
extern char** environ;

namespace e2e {

// The process name, field 2, stands in parentheses and may itself hold spaces or ')', so the
// fields are counted from the last ')'. A process that is gone gives an empty text and the result
// 0.
double cpu_seconds(pid_t pid) {
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    // Skips the parenthesis and the blank after it, so that the first word read is field 3.
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    double ticks = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int k = 3; k <= 15 && in >> field; ++k)
        if (k >= 14) ticks += std::stod(field);
    // The fields count clock ticks: at 100 ticks a second, 250 of user and 50 of system time give
    // 3.0 s.
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Monotonic, so setting the machine's clock cannot stretch or cut a timeout. Only differences
// between two readings mean anything.
double now_s() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

// A negative rest of time returns at once; converted to the unsigned type of usleep it would have
// no defined value.
void sleep_s(double s) {
    if (s > 0) usleep(static_cast<useconds_t>(s * 1e6));
}

// A file that is missing or cannot be read gives an empty string, just like an empty file. Callers
// that must tell the two apart have to look for expected content.
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Bytes short of a whole float at the end are dropped: 10 bytes give 2 floats. The bytes are
// copied because a string's buffer must not be read through a float pointer.
std::vector<float> read_floats(const std::string& path) {
    std::string bytes = read_file(path);
    std::vector<float> v(bytes.size() / sizeof(float));
    std::memcpy(v.data(), bytes.data(), v.size() * sizeof(float));
    return v;
}

// Writes the 44-byte header field by field with the low byte first, then the samples as they lie
// in memory, which is the same order on a little-endian host.
void write_float_wav(const std::string& path, const std::vector<float>& interleaved, int rate, int channels) {
    auto u32 = [](std::string& o, uint32_t v) {
        // Low byte first: 0x01020304 goes out as 04 03 02 01.
        for (int i = 0; i < 4; ++i) o += static_cast<char>(v >> (8 * i));
    };
    auto u16 = [](std::string& o, uint16_t v) {
        o += static_cast<char>(v);
        o += static_cast<char>(v >> 8);
    };
    const uint32_t bytes = static_cast<uint32_t>(interleaved.size() * 4);
    // One sample of every channel: 8 bytes in stereo, so 44100 frames a second make 352800 bytes a
    // second in the header.
    const uint16_t frameBytes = static_cast<uint16_t>(4 * channels);
    std::string h = "RIFF";
    // The RIFF size leaves out its own 8 bytes: 4 for "WAVE", 24 for the format chunk and 8 for
    // the data chunk's header make 36, plus the samples.
    u32(h, 36 + bytes);
    h += "WAVEfmt ";
    u32(h, 16);
    // Format tag 3 means IEEE floating point; with 1, integer PCM, a reader would take the same
    // bits for whole numbers.
    u16(h, 3);
    u16(h, static_cast<uint16_t>(channels));
    u32(h, static_cast<uint32_t>(rate));
    u32(h, static_cast<uint32_t>(rate) * frameBytes);
    u16(h, frameBytes);
    u16(h, 32);
    h += "data";
    u32(h, bytes);
    std::ofstream out(path, std::ios::binary);
    out.write(h.data(), static_cast<std::streamsize>(h.size()));
    out.write(reinterpret_cast<const char*>(interleaved.data()), bytes);
}

// A newline at the end adds no empty line: "a\nb\n" gives two lines. Blank lines in between are
// kept.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// The prefix may stand anywhere in a line and the first line holding it wins: " rate " in "frames
// 64 period 64 rate 48000" gives "48000". An empty result means either no such line or nothing
// after the prefix.
std::string line_after(const std::string& text, const std::string& prefix) {
    for (const std::string& l : lines_of(text)) {
        const size_t at = l.find(prefix);
        if (at != std::string::npos) return l.substr(at + prefix.size());
    }
    return "";
}

// Finds the first place where the whole signal occurs in the recording, comparing bits and not
// values: 0.0 and -0.0 differ, and a NaN matches itself. Returns -1 when there is none, or when
// the signal is empty or longer than the recording.
long exact_offset(const std::vector<float>& rec, const std::vector<float>& sig) {
    if (sig.empty() || rec.size() < sig.size()) return -1;
    // The first sample is compared alone before the whole signal: a
    // sanitizer's memcmp reads every byte of both ranges, which would make
    // the search quadratic.
    uint32_t first;
    std::memcpy(&first, sig.data(), sizeof first);
    // The last offset tried is the one where the signal just fits: 10 recorded samples and a
    // signal of 4 give offsets 0 to 6.
    for (size_t d = 0; d + sig.size() <= rec.size(); ++d) {
        uint32_t at;
        std::memcpy(&at, &rec[d], sizeof at);
        if (at == first && std::memcmp(&rec[d], sig.data(), sig.size() * sizeof(float)) == 0)
            return static_cast<long>(d);
    }
    return -1;
}

// The condition is tested before the deadline, so it is asked at least once even with a timeout of
// 0, and once more after the last sleep. The call can overrun by the time the condition itself
// takes, which matters for conditions that run a command.
bool wait_until(const std::function<bool()>& cond, double timeout) {
    double end = now_s() + timeout;
    for (;;) {
        if (cond()) return true;
        if (now_s() >= end) return false;
        usleep(20000);
    }
}

// ---- Process ----

bool Process::start(const std::vector<std::string>& argv, const EnvChanges& env, const std::string& outFile,
                    const std::string& errFile, int passFd) {
    // A map keeps one value per name, so the caller's changes replace inherited ones instead of
    // standing beside them.
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq) vars[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
    }
    // Inherited values would lead a child to the desktop's own display and sound servers, or load
    // a foreign library into it. A child gets these names only through env.
    for (const char* v : {"DISPLAY", "JACK_DEFAULT_SERVER", "PULSE_SERVER", "LD_PRELOAD"}) vars.erase(v);
    // erase returns the next element, so the iterator is advanced by hand only where the entry
    // stays.
    for (auto it = vars.begin(); it != vars.end();) it = it->first.rfind("PIPEWIRE_", 0) == 0 ? vars.erase(it) : ++it;
    // Keeps libjack from launching a server of its own when the named one is absent.
    vars["JACK_NO_START_SERVER"] = "1";
    // Applied last, so the caller can override even the settings above. A name without a value is
    // removed.
    for (const auto& [k, v] : env) {
        if (v)
            vars[k] = *v;
        else
            vars.erase(k);
    }
    // The strings are finished before pointers to them are taken, since a growing vector would
    // move them. All of this happens before fork: allocating in the child could hang on a lock
    // that another thread held at that moment.
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : vars) envStrings.push_back(k + "=" + v);
    std::vector<char*> envp, args;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argCopy = argv;
    for (auto& s : argCopy) args.push_back(s.data());
    args.push_back(nullptr);

    // Appending lets several commands share one log and lets both streams name the same file. The
    // originals close at exec; the copies made by dup2 in the child do not carry that flag and
    // stay open.
    int out = open(outFile.empty() ? "/dev/null" : outFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    int err = open(errFile.empty() ? "/dev/null" : errFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || err < 0 || in < 0) return false;
    // Read before fork, so that the child can tell whether its parent is still the same.
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died between fork and prctl, no death signal would ever come; a changed
        // parent id shows that case.
        if (getppid() != parent) _exit(126);
        // The child finds the passed descriptor under the fixed number 3. dup2 of 3 onto itself
        // would do nothing and leave close-on-exec set, so there the flag is cleared instead.
        if (passFd >= 0) {
            if (passFd == 3)
                fcntl(3, F_SETFD, 0);
            else
                dup2(passFd, 3);
        }
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // Searches PATH as the test process has it, not as set in envp, and returns only when it
        // fails.
        execvpe(args[0], args.data(), envp.data());
        static const char msg[] = "exec failed\n";
        (void)!write(2, msg, sizeof msg - 1);
        // _exit skips the exit handlers and stdio buffers copied from the parent, which would
        // otherwise run or be written twice. The caller has already been told true: a missing
        // program shows up later as exit status 127.
        _exit(127);
    }
    close(out);
    close(err);
    close(in);
    if (pid < 0) return false;
    pid_ = pid;
    // A Process can be started again, so the mark of an earlier child's end is cleared.
    reaped_ = false;
    return true;
}

// Asking also collects the child: the first call after its end stores the status and sets reaped_,
// and later calls answer from that without touching a process id the system may have given away
// again.
bool Process::running() {
    if (pid_ < 0 || reaped_) return false;
    pid_t r = waitpid(pid_, &status_, WNOHANG);
    if (r == pid_) reaped_ = true;
    return !reaped_;
}

// True once the child has ended, false on timeout. A process that was never started counts as
// ended and returns at once.
bool Process::wait_exit(double timeout) {
    return wait_until([this] { return !running(); }, timeout);
}

// Asks with SIGTERM first, so that servers can remove their sockets and registry entries, and
// kills only after the grace period. Stopping a process that was never started or is already
// collected does nothing, so tests and TearDown may both call it.
void Process::stop(double grace) {
    if (pid_ < 0 || reaped_) return;
    if (!running()) return;
    kill(pid_, SIGTERM);
    if (wait_exit(grace)) return;
    // SIGKILL cannot be caught or ignored, so the wait may block without a timeout.
    kill(pid_, SIGKILL);
    if (waitpid(pid_, &status_, 0) == pid_) reaped_ = true;
}

// Has to be asked before exit_code: for a child killed by signal 9 the status is 9, whose exit
// code part is 0 and would look like success.
bool Process::exited_normally() const { return reaped_ && WIFEXITED(status_); }
int Process::exit_code() const { return WEXITSTATUS(status_); }

// Speaks from the status last collected and does not ask the system: a child that has ended reads
// as "still running" until running, wait_exit or stop has noticed it.
std::string Process::describe_status() const {
    if (pid_ < 0) return "not started";
    if (!reaped_) return "still running";
    if (WIFEXITED(status_)) return "exit status " + std::to_string(WEXITSTATUS(status_));
    if (WIFSIGNALED(status_)) return std::string("killed by signal ") + strsignal(WTERMSIG(status_));
    return "status " + std::to_string(status_);
}

// Attaches gdb to the living child, which stands still meanwhile. An uncollected child keeps its
// process id, so the number cannot mean another process. gdb's own errors are merged into the
// text, so a refused attach can be read there.
std::string Process::thread_stacks() const {
    if (pid_ < 0 || reaped_) return "(no process to look at)";
    const std::string command =
        "timeout 60 gdb -nx -batch -p " + std::to_string(pid_) + " -ex 'thread apply all bt' 2>&1";
    std::string text = "---- the threads' stacks (gdb) ----\n";
    if (FILE* gdb = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, gdb)) > 0;) text.append(buffer, n);
        ::pclose(gdb);
    }
    return text;
}

// ---- Image ----

size_t Image::differing_pixels(const Image& o) const {
    // Images of different size count as differing in every pixel of this one, so no caller needs
    // to compare sizes first.
    if (w != o.w || h != o.h) return static_cast<size_t>(w) * h;
    size_t n = 0;
    for (size_t i = 0; i < rgb.size(); i += 3)
        if (std::memcmp(&rgb[i], &o.rgb[i], 3) != 0) ++n;
    return n;
}

// Counts in a half-open rectangle: 0, 0, 10, 5 tests 50 pixels. A negative or too large right or
// lower limit means the image's edge, and an empty rectangle gives 0.
size_t Image::count(const std::function<bool(const uint8_t*)>& pred, int x0, int y0, int x1, int y1) const {
    if (x1 < 0 || x1 > w) x1 = w;
    if (y1 < 0 || y1 > h) y1 = h;
    size_t n = 0;
    for (int y = y0 < 0 ? 0 : y0; y < y1; ++y)
        for (int x = x0 < 0 ? 0 : x0; x < x1; ++x)
            if (pred(at(x, y))) ++n;
    return n;
}

// Writes a plain PPM beside the target and has ImageMagick's convert turn it into a PNG. Without
// convert the child exits with 127 and the result is false.
bool Image::save_png(const std::string& path) const {
    std::string ppm = path + ".ppm";
    {
        // The inner block closes the stream, so the file is complete on disk before convert opens
        // it.
        std::ofstream f(ppm, std::ios::binary);
        f << "P6\n" << w << " " << h << "\n255\n";
        f.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
        if (!f) return false;
    }
    Process convert;
    bool ok = convert.start({"convert", ppm, path}, {}, "", "") && convert.wait_exit(20) && convert.exited_normally() &&
              convert.exit_code() == 0;
    // Matters only after a timeout: convert has to be gone before its input is deleted.
    convert.stop();
    unlink(ppm.c_str());
    return ok;
}

// Both limits belong to the range: with target 128 and slack 3, 131 passes and 132 does not.
static int near(int v, int target, int slack) { return v >= target - slack && v <= target + slack; }

// Tests the hue at any brightness: red and blue at half of green, so (64, 128, 64) passes and (40,
// 128, 40) does not. Without the lower limit of 16 black would pass too, since 2 * 0 lies within 4
// of 0.
bool is_green(const uint8_t* p) {
    int r = p[0], g = p[1], b = p[2];
    return g >= 16 && 2 * r <= g + 4 && 2 * r >= g - 4 && near(r, b, 2);
}
// Full red with green and blue at half. The limit of 250 instead of 255 leaves room for rounding,
// here and in the next two tests.
bool is_pink(const uint8_t* p) { return p[0] >= 250 && near(p[1], 128, 3) && near(p[2], 128, 3); }
bool is_white(const uint8_t* p) { return p[0] >= 250 && p[1] >= 250 && p[2] >= 250; }
bool is_yellow(const uint8_t* p) { return p[0] >= 250 && p[1] >= 250 && near(p[2], 128, 3); }
// The counterpart of is_green with blue leading: (100, 100, 200) passes. The lower limit keeps
// black out here as well.
bool is_blue(const uint8_t* p) {
    int r = p[0], g = p[1], b = p[2];
    return b >= 16 && 2 * r <= b + 4 && 2 * r >= b - 4 && near(r, g, 2);
}

// ---- Paths ----

std::string Paths::corvane() {
    // A variable that is set but empty counts as unset and gives the built-in default.
    const char* e = std::getenv("CORVANE_E2E_BINARY");
    return e && *e ? e : CORVANE_E2E_DEFAULT_BINARY;
}
std::string Paths::jack_tap() { return JACK_TAP_BINARY; }
std::string Paths::swapcount() { return SWAPCOUNT_LIBRARY; }
std::string Paths::pipewire_dropin() { return PIPEWIRE_DROPIN; }

// ---- Session ----

namespace {

// Xlib's default handler ends the process on any protocol error. A window that vanishes between
// being found and being read would then take the whole test run with it; with this handler the
// call just reports failure.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// remove takes files as well as empty folders; the walks use FTW_DEPTH, so a folder comes after
// its contents. A non-zero result would end the walk at that entry.
int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// Searches depth first, the window itself before its children, for exactly this title; the first
// match wins and 0 means none. Descending is needed because a window manager may put the program's
// window inside a frame of its own.
Window find_window(Display* d, Window w, const char* title) {
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        bool match = std::strcmp(name, title) == 0;
        XFree(name);
        if (match) return w;
    }
    Window root, parent, *kids = nullptr;
    unsigned int n = 0;
    Window found = 0;
    if (XQueryTree(d, w, &root, &parent, &kids, &n)) {
        for (unsigned int i = 0; i < n && !found; ++i) found = find_window(d, kids[i], title);
        if (kids) XFree(kids);
    }
    return found;
}

void quiet_jack(const char*) {}

// Read only by a -fsanitize=thread build (of the program or of jack_tap);
// the caller's options come first.
std::string tsan_options() {
    const char* tsan = std::getenv("TSAN_OPTIONS");
    return std::string(tsan ? tsan : "") + " suppressions=" + TSAN_SUPPRESSIONS;
}

// libjack binds a socket named after the client alone, not the server, while
// a client opens: clients of one name opening at once on two servers clash.
// The harness's clients carry the server's name, unique among live servers.
jack_client_t* open_jack_client(const std::string& server, const std::string& role) {
    // Gives null when the server is not there or the name is taken: the exact-name option refuses
    // a renamed client, whose ports would not be found under the expected names. The last argument
    // is the server name that JackServerName announces.
    jack_status_t st;
    return jack_client_open((server + "_" + role).c_str(),
                            static_cast<jack_options_t>(JackNoStartServer | JackServerName | JackUseExactName), &st,
                            server.c_str());
}

// Counts the registrations of RtAudio's stream clients ("RtApiJack", or
// "RtApiJack-01" beside another program's): the last of a start-up's clients
// with a fixed name, after the probing ones ("RtApiJackCount",
// "RtApiJackInfo"). arg: the counter.
void count_stream_client(const char* name, int reg, void* arg) {
    // Runs on a thread of libjack while the test reads the counter, hence the atomic. reg is 0
    // when a client leaves, which is not counted.
    const std::string n = name;
    if (reg && (n == "RtApiJack" || n.rfind("RtApiJack-", 0) == 0)) static_cast<std::atomic<int>*>(arg)->fetch_add(1);
}

// A client that could be opened is the proof that the server takes clients; a running jackd
// process alone does not show that yet.
bool jack_probe(const std::string& server) {
    jack_client_t* c = open_jack_client(server, "probe");
    if (!c) return false;
    jack_client_close(c);
    return true;
}

bool write_text(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
    return static_cast<bool>(f);
}

// Runs a short command to its end; its standard output, or nullopt when it
// failed or did not end within the timeout.
std::optional<std::string> run_output(const std::vector<std::string>& argv, const EnvChanges& env,
                                      const std::string& outFile, const std::string& errFile, double timeout) {
    // Process::start appends to its files, so output left by an earlier call under the same name
    // would be read as part of this one's. The pollers below call this again and again with the
    // same files.
    unlink(outFile.c_str());
    unlink(errFile.c_str());
    Process p;
    if (!p.start(argv, env, outFile, errFile)) return std::nullopt;
    if (!p.wait_exit(timeout)) {
        p.stop();
        return std::nullopt;
    }
    // A command that failed gives nothing, even if it printed something first.
    if (!p.exited_normally() || p.exit_code() != 0) return std::nullopt;
    return read_file(outFile);
}

std::string trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(" \n\t"), e = s.find_last_not_of(" \n\t");
    // With nothing but blanks both searches fail, and the empty string is returned before e is
    // used.
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// jack_lsp -c: each port on a line, the ports linked to it below, indented.
JackLinks parse_jack_lsp(const std::string& text) {
    // For example "A:out", then an indented "B:in", then "B:in" with an indented "A:out" gives
    // A:out linked to B:in and the reverse, so each link appears from both ends.
    JackLinks links;
    std::string current;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        if (line[0] == ' ' || line[0] == '\t') {
            if (!current.empty()) links[current].insert(trimmed(line));
        } else {
            current = line;
            // Creates the entry even if no link follows, so a port without links is present with
            // an empty set and can be told from a port that does not exist.
            links[current];
        }
    }
    return links;
}

// A socket file can exist before its server listens, or outlive it; only a connection that is
// accepted shows a server. It is closed again without a word being sent.
bool socket_answers(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // sun_path holds 108 bytes on Linux and a longer path would be cut. The short folder under
    // /tmp leaves room for the names below it.
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

}  // namespace

void Session::SetUp() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string id = std::string(info->test_suite_name()) + "." + info->name();
    // A parameterised test's name holds slashes: one folder per test all the same.
    for (char& c : id)
        if (c == '/') c = '.';
    // The log folder outlives the test so that a failure can be studied; the folder under /tmp
    // holds the sockets and settings and is removed by TearDown.
    logDir_ = std::string(E2E_LOG_DIR) + "/" + id;
    shotDir_ = E2E_SHOT_DIR;
    // Old logs have to go because processes append to them. Links are removed as links and not
    // followed.
    nftw(logDir_.c_str(), remove_entry, 8, FTW_DEPTH | FTW_PHYS);
    // The results are not checked, since a folder that already exists is the normal case. mkdir
    // makes one level only, so the outer folder comes first.
    mkdir(E2E_LOG_DIR, 0755);
    mkdir(logDir_.c_str(), 0755);
    mkdir(shotDir_.c_str(), 0755);
    // mkdtemp writes the chosen name into this array, so it cannot be a string constant.
    char tmpl[] = "/tmp/corvane-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    tmpDir_ = tmpl;
    // Differs from the numbered names that start_jackd hands out, so until that call the program
    // looks for a server that is not there.
    jackName_ = "corvane-e2e-absent";
    // Writing to a socket whose server has gone would otherwise kill the test process. An ignored
    // signal stays ignored across exec, so the children inherit this.
    signal(SIGPIPE, SIG_IGN);
    // libjack reports every refused connection while a server starts.
    jack_set_error_function(quiet_jack);
    jack_set_info_function(quiet_jack);
}

void Session::TearDown() {
    // Clients go before their servers and the newest first, so that no client is left talking to a
    // server that is shutting down.
    for (auto it = taps_.rbegin(); it != taps_.rend(); ++it) (*it)->stop();
    taps_.clear();
    for (auto it = others_.rbegin(); it != others_.rend(); ++it) (*it)->stop();
    others_.clear();
    // The object is kept after the stop, because its status is printed below when the test failed.
    if (corvane_) corvane_->stop();
    if (swapFd_ >= 0) close(swapFd_);
    swapFd_ = -1;
    if (pulse_) pulse_->stop();
    // The session manager and the PulseAudio service are PipeWire's clients.
    for (auto* p : {&pipewirePulse_, &wireplumber_, &pipewire_})
        if (*p) (*p)->stop();
    if (jackd_) {
        // jackd waits 5 s at shutdown for a client that died without closing
        // and would be killed meanwhile, leaving its entry in JACK's server
        // registry (8 entries for the whole machine): let it drop the
        // program's client first.
        if (jackd_->running()) wait_jack_port_gone("RtApiJack:inport 0", 5);
        // The wait above may need this client, so it is closed only now, and before jackd is told
        // to stop.
        close_watch_client();
        jackd_->stop(10.0);
    }
    // Closing the descriptor releases the lock. It has to follow jackd's end, or another test
    // could take the name while this server still runs under it.
    if (jackSlotFd_ >= 0) close(jackSlotFd_);
    jackSlotFd_ = -1;
    // Before Xvfb stops: Xlib ends the process when it finds its connection broken.
    if (dpy_) XCloseDisplay(static_cast<Display*>(dpy_));
    dpy_ = nullptr;
    if (xvfb_) xvfb_->stop();
    if (!tmpDir_.empty()) nftw(tmpDir_.c_str(), remove_entry, 8, FTW_DEPTH | FTW_PHYS);
    // A sanitizer build of the program reports on its standard error.
    std::string err = read_file(log("corvane.err"));
    // Looks for the opening words of each sanitizer's report; undefined behaviour shows as
    // "runtime error:". A finding fails the test even when its own checks passed.
    for (const char* tool : {"WARNING: ThreadSanitizer", "ERROR: AddressSanitizer", "runtime error:"}) {
        size_t at = err.find(tool);
        if (at != std::string::npos) ADD_FAILURE() << "the program reported:\n" << err.substr(at, 6000);
    }
    // The rate check must stay quiet on a stream at the right rate.
    if (!rateMessageExpected_ && err.find(kRateMessage) != std::string::npos)
        ADD_FAILURE() << "the program found the wrong rate:\n" << err.substr(err.find(kRateMessage), 400);
    if (HasFailure()) {
        // Keeps the end, where the last messages stand: of 10000 characters the last 4000 are
        // printed.
        if (err.size() > 4000) err = "..." + err.substr(err.size() - 4000);
        std::string status = corvane_ ? corvane_->describe_status() : "not started";
        std::printf("---- corvane stderr (%s) ----\n%s\n---- logs in %s ----\n", status.c_str(), err.c_str(),
                    logDir_.c_str());
    }
}

// Built anew at each call from what has been started so far, so a child sees only the display and
// servers that came before it.
EnvChanges Session::base_env() const {
    EnvChanges env;
    if (!display_.empty()) env["DISPLAY"] = display_;
    // Without a server of our own the names point nowhere, so the program
    // cannot find any server that happens to run on this machine.
    env["JACK_DEFAULT_SERVER"] = jackName_;
    // Both servers store their socket in pulseSocket_. Their objects stay set after
    // stop_audio_server, so a program started then looks for the stopped server.
    env["PULSE_SERVER"] = "unix:" + (pulse_ || pipewire_ ? pulseSocket_ : tmpDir_ + "/no-pulse-server");
    if (pipewire_) {
        // PipeWire's JACK library and the program's own query find the
        // server by the runtime directory.
        env["XDG_RUNTIME_DIR"] = pipewireDir_ + "/run";
        env["XDG_CONFIG_HOME"] = pipewireDir_ + "/config";
        env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + pipewireDir_ + "/no-bus";
    }
    return env;
}

// Xvfb chooses a free display itself and writes its number to descriptor 3, so tests running side
// by side cannot fight over one.
void Session::start_xvfb() {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    xvfb_ = std::make_unique<Process>();
    bool ok =
        xvfb_->start({"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-br", "-nolisten", "tcp", "-noreset"},
                     {}, log("xvfb.out"), log("xvfb.err"), fds[1]);
    // The child now holds the only writing end. With ours still open, the pipe would show no end
    // if Xvfb died, and the loop would run to its deadline.
    close(fds[1]);
    std::string number;
    double end = now_s() + 15;
    // The number may arrive in pieces, and the newline marks it as complete: "1" and then "2\n"
    // give display ":12".
    while (ok && now_s() < end && number.find('\n') == std::string::npos) {
        pollfd p{fds[0], POLLIN, 0};
        // Waits in slices of 100 ms so that the deadline above is looked at even when nothing
        // arrives.
        if (poll(&p, 1, 100) > 0) {
            char buf[32];
            ssize_t n = read(fds[0], buf, sizeof buf);
            // Reading 0 bytes means that the pipe was closed without a full number.
            if (n <= 0) break;
            number.append(buf, static_cast<size_t>(n));
        }
    }
    close(fds[0]);
    ASSERT_TRUE(ok && number.find('\n') != std::string::npos) << "Xvfb did not report a display";
    display_ = ":" + number.substr(0, number.find('\n'));
    XSetErrorHandler(ignore_x_error);
    ASSERT_TRUE(wait_until([this] { return (dpy_ = XOpenDisplay(display_.c_str())) != nullptr; }, 10))
        << "cannot open " << display_;
}

void Session::start_jackd(int period, int rate, bool verbose, int playbackPorts) {
    // Server names come from a small machine-wide pool, held by a lock for
    // the test's life: a registry entry left by a server that was killed
    // (an aborted run) is taken back when its name is used again, so such
    // leftovers cannot fill the registry.
    bool slot = wait_until(
        [this] {
            for (int k = 0; k < kJackSlots; ++k) {
                std::string lock = "/tmp/corvane-e2e-jack-" + std::to_string(k) + ".lock";
                int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
                // Without waiting, so a busy name leads on to the next one; when all are taken,
                // the outer wait tries the round again. The kernel drops the lock with its last
                // descriptor, so a lock file left by a dead run blocks nobody.
                if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) {
                    jackSlotFd_ = fd;
                    jackName_ = "corvane-e2e-" + std::to_string(k);
                    return true;
                }
                if (fd >= 0) close(fd);
            }
            return false;
        },
        100);
    ASSERT_TRUE(slot) << "no free JACK server name";
    jackd_ = std::make_unique<Process>();
    // Position decides what "-r" means: before "-d" it turns realtime scheduling off, after "-d
    // dummy" it is the driver's sample rate.
    std::vector<std::string> argv = {"jackd", "-n", jackName_, "-r"};
    if (verbose) argv.push_back("-v");
    argv.insert(argv.end(), {"-d", "dummy", "-r", std::to_string(rate), "-p", std::to_string(period), "-P",
                             std::to_string(playbackPorts)});
    ASSERT_TRUE(jackd_->start(argv, {}, log("jackd.out"), log("jackd.err")));
    // The wait also ends when jackd dies, so as not to sit out the 15 s; asking running() again
    // tells the two outcomes apart.
    ASSERT_TRUE(wait_until([this] { return !jackd_->running() || jack_probe(jackName_); }, 15) && jackd_->running())
        << "jackd " << jackName_ << " did not come up: " << read_file(log("jackd.err"));
}

void Session::start_pulse(const std::vector<std::string>& modules) {
    std::string dir = tmpDir_ + "/pulse";
    // Outer folders first, as mkdir makes one level only. The daemon gets a home and runtime
    // folder of its own, so it reads no settings of the user and meets no other daemon.
    for (const char* sub : {"", "/run", "/home", "/home/.config"}) mkdir((dir + sub).c_str(), 0700);
    pulseSocket_ = dir + "/native";
    pulse_ = std::make_unique<Process>();
    EnvChanges env{{"HOME", dir + "/home"},
                   {"XDG_RUNTIME_DIR", dir + "/run"},
                   {"XDG_CONFIG_HOME", dir + "/home/.config"},
                   {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}};
    // "-n" skips the default start-up script, so only the modules named here are loaded. The
    // negative idle time keeps the daemon alive while no client is connected.
    std::vector<std::string> argv{
        "pulseaudio",         "-n", "--daemonize=no", "--system=no", "--exit-idle-time=-1", "--use-pid-file=no",
        "--log-target=stderr"};
    for (const std::string& m : modules) argv.push_back("--load=" + m);
    // Loaded last, so the caller's sinks and sources are there by the time the socket answers.
    // Anonymous access spares the clients the cookie file that the private home would hide from
    // them.
    argv.push_back("--load=module-native-protocol-unix auth-anonymous=1 socket=" + pulseSocket_);
    ASSERT_TRUE(pulse_->start(argv, env, log("pulse.out"), log("pulse.err")));
    ASSERT_TRUE(wait_until([this] { return !pulse_->running() || socket_answers(pulseSocket_); }, 15) &&
                pulse_->running())
        << "pulseaudio did not come up: " << read_file(log("pulse.err"));
}

// Writes the whole configuration before launching, since the daemons read it at start. A second
// call in one test fails at the first mkdir; restart_pipewire is the way to start again.
void Session::start_pipewire(bool pinned) {
    const std::string d = pipewireDir_ = tmpDir_ + "/pipewire";
    for (const char* sub :
         {"", "/run", "/state", "/home", "/config", "/config/pipewire", "/config/pipewire/pipewire.conf.d",
          "/config/pipewire/pipewire-pulse.conf.d", "/config/wireplumber", "/config/wireplumber/main.lua.d",
          "/config/wireplumber/bluetooth.lua.d"})
        ASSERT_EQ(mkdir((d + sub).c_str(), 0700), 0) << d << sub;
    const std::string conf = d + "/config/pipewire/";
    // One mono sink and one mono source without hardware. launch_pipewire waits for their node
    // names, while the JACK port names used by expect_pipewire_passes_bit_exact begin with their
    // descriptions.
    ASSERT_TRUE(write_text(conf + "pipewire.conf.d/10-e2e.conf", R"(context.properties = { support.dbus = false }
context.objects = [
    { factory = adapter
      args = { factory.name = support.null-audio-sink node.name = "null-sink" node.description = "Null Sink"
               media.class = "Audio/Sink" audio.position = "MONO" } }
    { factory = adapter
      args = { factory.name = support.null-audio-sink node.name = "null-source" node.description = "Null Source"
               media.class = "Audio/Source/Virtual" audio.position = "MONO" } }
]
)"));
    if (pinned) {
        std::string dropin = read_file(Paths::pipewire_dropin());
        // A file that cannot be read gives an empty text; this stops the test there instead of
        // letting it run at an unpinned rate.
        ASSERT_NE(dropin.find("default.clock.rate"), std::string::npos) << Paths::pipewire_dropin();
        ASSERT_TRUE(write_text(conf + "pipewire.conf.d/corvane.conf", dropin));
    }
    ASSERT_TRUE(
        write_text(conf + "pipewire-pulse.conf.d/10-e2e.conf", "context.properties = { support.dbus = false }\n"));
    // WirePlumber reads its Lua drop-ins in name order: these come before
    // 90-enable-all.lua, which starts what is left enabled. Without D-Bus,
    // devices and the flatpak portal it would exit.
    ASSERT_TRUE(write_text(d + "/config/wireplumber/main.lua.d/80-e2e.lua",
                           "alsa_monitor.enabled = false\n"
                           "libcamera_monitor.enabled = false\n"
                           "v4l2_monitor.enabled = false\n"
                           "default_access.properties[\"enable-flatpak-portal\"] = false\n"));
    ASSERT_TRUE(write_text(d + "/config/wireplumber/bluetooth.lua.d/80-e2e.lua", "bluez_monitor.enabled = false\n"));

    ASSERT_NO_FATAL_FAILURE(launch_pipewire());
}

void Session::restart_pipewire() {
    ASSERT_TRUE(pipewire_) << "no PipeWire to restart";
    // Clients before the daemon, as in TearDown. The folders stay, so the new daemons have the
    // same settings and sockets, and a program started earlier can find them again.
    for (auto* p : {&pipewirePulse_, &wireplumber_, &pipewire_}) (*p)->stop();
    ASSERT_NO_FATAL_FAILURE(launch_pipewire());
}

// Starts the daemon and waits for its socket before the session manager and the PulseAudio
// service, which both connect to it.
void Session::launch_pipewire() {
    const std::string d = pipewireDir_;
    // libdbus would start a bus of its own without an address; this one
    // leads nowhere.
    const EnvChanges env{{"HOME", d + "/home"},
                         {"XDG_RUNTIME_DIR", d + "/run"},
                         {"XDG_CONFIG_HOME", d + "/config"},
                         {"XDG_STATE_HOME", d + "/state"},
                         {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + d + "/no-bus"}};
    pipewire_ = std::make_unique<Process>();
    ASSERT_TRUE(pipewire_->start({"pipewire"}, env, log("pipewire.out"), log("pipewire.err")));
    ASSERT_TRUE(wait_until([&] { return !pipewire_->running() || socket_answers(d + "/run/pipewire-0"); }, 15) &&
                pipewire_->running())
        << "pipewire did not come up: " << read_file(log("pipewire.err"));
    wireplumber_ = std::make_unique<Process>();
    ASSERT_TRUE(wireplumber_->start({"wireplumber"}, env, log("wireplumber.out"), log("wireplumber.err")));
    pipewirePulse_ = std::make_unique<Process>();
    ASSERT_TRUE(pipewirePulse_->start({"pipewire-pulse"}, env, log("pipewire-pulse.out"), log("pipewire-pulse.err")));
    // Set before anything asks base_env for it, so programs started from now on reach this
    // service.
    pulseSocket_ = d + "/run/pulse/native";
    EnvChanges pactl = env;
    pactl["PULSE_SERVER"] = "unix:" + pulseSocket_;
    // A pactl that fails or hangs counts as "not yet" and is asked again; the newline it prints is
    // trimmed before comparing.
    auto is_default = [&](const char* what, const char* name) {
        auto out = run_output({"pactl", what}, pactl, log("pactl.out"), log("pactl.err"), 5);
        return out && trimmed(*out) == name;
    };
    // The right answer needs all three processes at work: the session manager picks the defaults
    // and the PulseAudio service reports them. The death of either ends the wait early and fails
    // the check that follows it.
    ASSERT_TRUE(wait_until(
                    [&] {
                        return !wireplumber_->running() || !pipewirePulse_->running() ||
                               (is_default("get-default-sink", "null-sink") &&
                                is_default("get-default-source", "null-source"));
                    },
                    20) &&
                wireplumber_->running() && pipewirePulse_->running())
        << "PipeWire's session did not come up (wireplumber " << wireplumber_->describe_status() << ", pipewire-pulse "
        << pipewirePulse_->describe_status() << "): " << read_file(log("wireplumber.err"))
        << read_file(log("pipewire-pulse.err"));
}

// Feeds a known signal into the null source, which the program captures, records what it plays
// into the null sink, and looks for the signal in that recording bit by bit. path only names the
// route in messages; the program has to be running and linked already.
void Session::expect_pipewire_passes_bit_exact(const std::string& path, int rate) {
    const std::string rec = log("rec.f32"), sig = log("sig.f32");
    // The first cycle played after jack_connect returns can miss the
    // null source (PipeWire sets links up asynchronously; seen once in
    // a dozen runs), so the signal comes after 0.5 s of silence. 6 s of
    // recording leave room for the delay of the PulseAudio service.
    Process& tap = start_tap({"-o", "Null Source:input_MONO", "-i", "Null Sink:monitor_MONO", "-r", rec, "-w", sig,
                              "-t", std::to_string(6 * rate), "silence:0.5", "noise:0.8:0.5:11", "sine:0.6:1000:0.3",
                              "square:0.4:441:0.25", "clicks:0.5:0.1:0.9", "noise:0.3:1e-30:5"});
    ASSERT_TRUE(tap.wait_exit(40)) << "jack_tap did not finish";
    ASSERT_TRUE(tap.exited_normally() && tap.exit_code() == 0)
        << tap.describe_status() << ": " << read_file(log("tap" + std::to_string(tapCount_) + ".err"));
    // The tap's own copy of what it played serves as the reference, so the noise need not be
    // generated a second time here.
    std::vector<float> played = read_floats(sig), r = read_floats(rec);
    // The segments' lengths are in seconds at the graph's rate, which the
    // tap names ("frames F period P rate R").
    ASSERT_EQ(line_after(read_file(log("tap" + std::to_string(tapCount_) + ".out")), " rate "), std::to_string(rate))
        << "the graph does not run at " << rate << " Hz";
    const size_t kLead = static_cast<size_t>(rate) / 2;  // 0.5 s of silence, then 2.6 s of signal
    // The segments last 3.1 s together, which is 31/5 of the 0.5 s lead: at 44100 Hz 22050 * 31 /
    // 5 = 136710 frames. Both the lead and the product divide evenly at 44100 and 48000.
    ASSERT_EQ(played.size(), kLead * 31 / 5);
    ASSERT_EQ(r.size(), static_cast<size_t>(6 * rate));
    // The silent lead is cut off, because part of it may be lost and an exact search would then
    // find nothing.
    std::vector<float> s(played.begin() + kLead, played.end());
    // The offset counts from the start of the recording and so includes the lead: a signal found
    // at frame 26000 at 48000 Hz was delayed by 26000 - 24000 = 2000 frames.
    long delay = exact_offset(r, s);
    ASSERT_GE(delay, 0) << path << ": the recording does not hold the signal bit for bit";
    std::printf("delay through %s: %ld frames\n", path.c_str(), delay - static_cast<long>(kLead));
    RecordProperty("delay_frames", std::to_string(delay - static_cast<long>(kLead)));
    // Silence before and after: the signal came through once, no echo.
    std::vector<float> zeros(r.size(), 0.0f);
    // Compared as bits as well, so even a sample of -0.0 or a faint rest of dither before the
    // signal fails.
    EXPECT_EQ(std::memcmp(r.data(), zeros.data(), static_cast<size_t>(delay) * sizeof(float)), 0);
    const size_t end = static_cast<size_t>(delay) + s.size();
    EXPECT_EQ(std::memcmp(&r[end], zeros.data(), (r.size() - end) * sizeof(float)), 0)
        << path << ": the signal came back a second time";
}

void Session::start_corvane(const EnvChanges& extra, bool throughPwJack, const std::vector<std::string>& args) {
    EnvChanges env = base_env();
    // The preloaded library and frames() meet in the file named below: frames() reads a 64-bit
    // count from its start.
    env["LD_PRELOAD"] = Paths::swapcount();
    env["CORVANE_SWAPCOUNT_FILE"] = tmpDir_ + "/swapcount";
    env["TSAN_OPTIONS"] = tsan_options();
    // Last, so a test can replace each setting above or, with an empty value, remove it.
    for (const auto& [k, v] : extra) env[k] = v;
    // RtAudio opens its JACK clients under fixed names ("RtApiJackCount",
    // "RtApiJack"); two programs starting at once on two servers would clash
    // (see open_jack_client). Start-ups take turns, machine-wide.
    int lock = -1;
    if (jackd_) {
        lock = open("/tmp/corvane-e2e-rtapijack.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        EXPECT_TRUE(lock >= 0 && wait_until([&] { return flock(lock, LOCK_EX | LOCK_NB) == 0; }, 60))
            << "another program's start-up holds the lock";
    }
    corvane_ = std::make_unique<Process>();
    // The moment from which let_rate_check_judge counts.
    corvaneStarted_ = now_s();
    std::vector<std::string> argv{Paths::corvane()};
    argv.insert(argv.end(), args.begin(), args.end());
    // pw-jack runs its arguments with PipeWire's JACK library in place of the installed one, so it
    // has to stand first.
    if (throughPwJack) argv.insert(argv.begin(), "pw-jack");
    bool started = corvane_->start(argv, env, log("corvane.out"), log("corvane.err"));
    // Asks in short slices so that a program that has ended is noticed between them. The result is
    // dropped: whether a program that gives up is right to do so is for the test to judge.
    if (started && jackd_)
        wait_until([&] { return !corvane_->running() || wait_jack_port("RtApiJack:outport 0", 0.2); }, 30);
    // Held until the stream's port exists or the program has ended, because the fixed client names
    // are in use until then.
    if (lock >= 0) close(lock);
    ASSERT_TRUE(started) << "cannot start " << Paths::corvane();
}

// Unlike start_corvane it preloads no counter, so frames() goes on counting the first program
// alone. The Process is owned by others_ and the reference stays valid when more are added, since
// the vector holds pointers.
Process& Session::start_another_corvane(const std::string& tag, bool throughPwJack) {
    EnvChanges env = base_env();
    env["TSAN_OPTIONS"] = tsan_options();
    int lock = -1;
    if (jackd_) {
        lock = open("/tmp/corvane-e2e-rtapijack.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        EXPECT_TRUE(lock >= 0 && wait_until([&] { return flock(lock, LOCK_EX | LOCK_NB) == 0; }, 60))
            << "another program's start-up holds the lock";
    }
    others_.push_back(std::make_unique<Process>());
    Process& p = *others_.back();
    std::vector<std::string> argv{Paths::corvane()};
    if (throughPwJack) argv.insert(argv.begin(), "pw-jack");
    // Watching from before the start: a program refused at once has its
    // stream client only for a moment.
    const bool watching = lock >= 0 && watch_client() != nullptr;
    // The counter runs on for the whole test, so a new client shows as a rise above this value and
    // not as a value above 0.
    const int before = streamClients_.load();
    EXPECT_TRUE(p.start(argv, env, log(tag + ".out"), log(tag + ".err"))) << "cannot start " << Paths::corvane();
    // Past RtAudio's opening, which takes the fixed names the lock guards:
    // on a busy machine it can take longer than the two seconds the callers
    // are given at least (a refused program has its notice drawn by then).
    if (lock >= 0) {
        EXPECT_TRUE(watching) << "cannot watch " << jackName_ << " for the program's start-up";
        const double t0 = now_s();
        // A stream client seen after 0.4 s still means waiting until 2.0 s, one seen after 3 s
        // ends the wait at once, and a program that ends cuts it short in either case.
        wait_until([&] { return !p.running() || (streamClients_.load() > before && now_s() >= t0 + 2.0); }, 30);
        close(lock);
    }
    return p;
}

// The objects stay set although their processes are gone; TearDown then finds them collected and
// its own stop returns at once.
void Session::stop_audio_server() {
    for (auto* p : {&jackd_, &pulse_, &pipewire_})
        if (*p) (*p)->stop();
    close_watch_client();  // its server is gone
}

// The file is opened at the first call that finds it and then kept. Reading at offset 0 each time
// gives the current count; 0 stands for a file that is missing or still too short.
uint64_t Session::frames() {
    if (swapFd_ < 0) swapFd_ = open((tmpDir_ + "/swapcount").c_str(), O_RDONLY | O_CLOEXEC);
    uint64_t n = 0;
    if (swapFd_ < 0 || pread(swapFd_, &n, sizeof n, 0) != static_cast<ssize_t>(sizeof n)) return 0;
    return n;
}

// Divides by the time that really passed, since a busy machine may sleep longer than asked: 129
// frames in 6.0 s give 21.5.
double Session::frames_per_second(const std::string& what, double seconds) {
    double t0 = now_s();
    uint64_t f0 = frames();
    sleep_s(seconds);
    double rate = static_cast<double>(frames() - f0) / (now_s() - t0);
    RecordProperty("frames_per_second", std::to_string(rate));
    std::printf("frames per second on %s: %.2f\n", what.c_str(), rate);
    return rate;
}

// Waits until 14 s after the program's start, not after this call, so time already spent in the
// test counts. It returns whether the program still runs; TearDown looks for the message itself.
bool Session::let_rate_check_judge() {
    while (corvane_ && corvane_->running() && now_s() < corvaneStarted_ + 14.0) sleep_s(0.1);
    return corvane_ && corvane_->running();
}

// Counts n frames from now. The wait also ends when the program does, so the count is read again:
// frames drawn before its end are enough.
bool Session::wait_frames(uint64_t n, double timeout) {
    uint64_t target = frames() + n;
    return wait_until([&] { return frames() >= target || !corvane_ || !corvane_->running(); }, timeout) &&
           frames() >= target;
}

// An empty result can mean no ports or a failed query, so callers poll. PipeWire's graph is read
// through its own JACK library in a child, a JACK server through the watching client.
JackLinks Session::jack_links() {
    if (on_pipewire()) {
        auto out = run_output({"pw-jack", "jack_lsp", "-c"}, base_env(), log("jack_lsp.out"), log("jack_lsp.err"), 10);
        return out ? parse_jack_lsp(*out) : JackLinks{};
    }
    JackLinks links;
    jack_client_t* c = watch_client();
    if (!c) return links;
    const char** ports = jack_get_ports(c, nullptr, nullptr, 0);
    // libjack gives null instead of an empty list, so each list is tested before it is walked and
    // before it is freed.
    for (size_t i = 0; ports && ports[i]; ++i) {
        auto& to = links[ports[i]];
        // The "all" variant is needed because these ports belong to other clients; the plain one
        // answers for a client's own ports.
        const char** conns = jack_port_get_all_connections(c, jack_port_by_name(c, ports[i]));
        for (size_t k = 0; conns && conns[k]; ++k) to.insert(conns[k]);
        if (conns) jack_free(conns);
    }
    if (ports) jack_free(ports);
    return links;
}

// An empty name asks for a port without links. The sets must be equal, so one link too many fails
// just like a missing one.
bool Session::wait_program_links(const std::string& capture, const std::string& playback, double timeout) {
    auto want = [](const std::string& p) { return p.empty() ? std::set<std::string>{} : std::set<std::string>{p}; };
    return wait_until(
        [&] {
            JackLinks l = jack_links();
            // Presence is tested first: looking up a missing port with [] would create an empty
            // set, which equals what an empty name asks for.
            return l.count("RtApiJack:inport 0") && l.count("RtApiJack:outport 0") &&
                   l["RtApiJack:inport 0"] == want(capture) && l["RtApiJack:outport 0"] == want(playback);
        },
        timeout);
}

// Opened at first use and then shared, so polling does not register a new client each time. Null
// means no server; the next call tries again. The callback is set before activation, since libjack
// refuses it afterwards.
jack_client_t* Session::watch_client() {
    if (watch_) return watch_;
    watch_ = open_jack_client(jackName_, "watch");
    // Active, so that it hears of the program's clients as they register.
    if (watch_ && (jack_set_client_registration_callback(watch_, &count_stream_client, &streamClients_) != 0 ||
                   jack_activate(watch_) != 0)) {
        // A client that is only half set up would miss registrations, so it is dropped and the
        // next call starts afresh.
        jack_client_close(watch_);
        watch_ = nullptr;
    }
    return watch_;
}

void Session::close_watch_client() {
    if (watch_) jack_client_close(watch_);
    watch_ = nullptr;
}

// With present false it waits for the port to vanish. Without a client neither case is fulfilled,
// so a server that died does not pass for a port that has gone.
bool Session::wait_jack_port(const std::string& port, double timeout, bool present) {
    return wait_until(
        [&] {
            jack_client_t* c = watch_client();
            return c && (jack_port_by_name(c, port.c_str()) != nullptr) == present;
        },
        timeout);
}

Process& Session::start_tap(const std::vector<std::string>& args) {
    // The number is raised before use and also names the logs, so right after this call tapCount_
    // leads to the newest tap's output.
    std::string name = "tap" + std::to_string(++tapCount_);
    // PipeWire's JACK library would take a server name for the name of a
    // PipeWire server to connect to.
    std::vector<std::string> argv =
        on_pipewire() ? std::vector<std::string>{"pw-jack", Paths::jack_tap(), "-n", name}
                      : std::vector<std::string>{Paths::jack_tap(), "-s", jackName_, "-n", jackName_ + "_" + name};
    argv.insert(argv.end(), args.begin(), args.end());
    EnvChanges env;
    if (on_pipewire()) {
        env = base_env();
        // An empty value makes Process::start leave the name out altogether.
        env["JACK_DEFAULT_SERVER"] = std::nullopt;
    }
    env["TSAN_OPTIONS"] = tsan_options();
    taps_.push_back(std::make_unique<Process>());
    EXPECT_TRUE(taps_.back()->start(argv, env, log(name + ".out"), log(name + ".err")));
    return *taps_.back();
}

Process& Session::play(const std::vector<std::string>& segments) {
    // start_tap raises the counter itself, so the coming name is worked out one ahead. The port
    // name has to follow the client name that start_tap builds for a JACK server.
    std::string name = "tap" + std::to_string(tapCount_ + 1);
    std::string port = jackName_ + "_" + name + ":out";
    std::vector<std::string> args{"-l", "-o", "RtApiJack:inport 0"};
    args.insert(args.end(), segments.begin(), segments.end());
    Process& p = start_tap(args);
    // Connected once the program's input has our port as its only source.
    jack_client_t* c = watch_client();
    bool connected = c && wait_until(
                              [&] {
                                  jack_port_t* in = jack_port_by_name(c, "RtApiJack:inport 0");
                                  // Exactly one connection: while the server's own capture port is
                                  // still linked too, JACK mixes both and the program would hear
                                  // more than the tap.
                                  return !p.running() || (in && jack_port_connected_to(in, port.c_str()) &&
                                                          jack_port_connected(in) == 1);
                              },
                              15);
    EXPECT_TRUE(connected && p.running()) << "tap " << name << " did not connect: " << read_file(log(name + ".err"));
    return p;
}

Process& Session::start_client(const std::string& name, const std::vector<std::string>& argv,
                               const std::string& outFile) {
    // Kept among the taps, so TearDown stops it before the servers it may be using.
    taps_.push_back(std::make_unique<Process>());
    // The program started as a client (a refused file, an advice followed)
    // is read under the same suppressions as start_corvane's.
    EnvChanges env = base_env();
    env["TSAN_OPTIONS"] = tsan_options();
    EXPECT_TRUE(taps_.back()->start(argv, env, outFile.empty() ? log(name + ".out") : outFile, log(name + ".err")))
        << "cannot start " << argv[0];
    return *taps_.back();
}

// Only a hang fails the test here; a bad exit status is returned as false, so a caller can expect
// a refusal.
bool Session::run_client(const std::string& name, const std::vector<std::string>& argv, double timeout) {
    Process& p = start_client(name, argv);
    bool ended = p.wait_exit(timeout);
    EXPECT_TRUE(ended) << argv[0] << " did not end within " << timeout << " s";
    return ended && p.exited_normally() && p.exit_code() == 0;
}

void Session::key(const std::string& keysym) {
    // With no window manager the keyboard follows the pointer: put it inside
    // the program's window (800 x 600 at 100, 100) once.
    if (!pointerPlaced_) {
        Process m;
        ASSERT_TRUE(m.start({"xdotool", "mousemove", "500", "400"}, {{"DISPLAY", display_}}, log("xdotool.out"),
                            log("xdotool.err")));
        ASSERT_TRUE(m.wait_exit(10)) << "xdotool mousemove hung";
        // Set only after the move has ended, so a failed one is tried again at the next key.
        pointerPlaced_ = true;
    }
    Process x;
    // The end of xdotool means that the key was sent, not that the program has acted on it; a test
    // has to wait for the effect.
    ASSERT_TRUE(x.start({"xdotool", "key", keysym}, {{"DISPLAY", display_}}, log("xdotool.out"), log("xdotool.err")));
    ASSERT_TRUE(x.wait_exit(10)) << "xdotool key " << keysym << " hung";
    EXPECT_TRUE(x.exited_normally() && x.exit_code() == 0) << "xdotool key " << keysym << ": " << x.describe_status();
}

// Returns an empty image after recording a failure, because the ASSERT macros can be used only in
// functions that return nothing.
Image Session::shot(const std::string& name) {
    Image img;
    auto* d = static_cast<Display*>(dpy_);
    if (!d) {
        ADD_FAILURE() << "no display";
        return img;
    }
    Window w = 0;
    // The window may not exist yet or not be shown, and the X server refuses to read a window that
    // is not viewable.
    bool viewable = wait_until(
        [&] {
            w = find_window(d, DefaultRootWindow(d), "Corvane");
            XWindowAttributes a;
            return w && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
        },
        10);
    if (!viewable) {
        ADD_FAILURE() << "no viewable window \"Corvane\" on " << display_;
        return img;
    }
    XWindowAttributes a;
    XGetWindowAttributes(d, w, &a);
    XImage* xi =
        XGetImage(d, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    if (!xi) {
        ADD_FAILURE() << "XGetImage failed";
        return img;
    }
    img.w = a.width;
    img.h = a.height;
    img.rgb.resize(static_cast<size_t>(img.w) * img.h * 3);
    // Counts the zero bits below a colour mask: 16 for 0xff0000, 8 for 0x00ff00, 0 for 0x0000ff.
    // The test for 0 keeps an empty mask from looping forever.
    auto shift = [](unsigned long mask) {
        int s = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++s;
        }
        return s;
    };
    int rs = shift(xi->red_mask), gs = shift(xi->green_mask), bs = shift(xi->blue_mask);
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            unsigned long px = XGetPixel(xi, x, y);
            // Rows from the top, three bytes a pixel: in a window 800 wide, pixel (2, 1) starts at
            // byte 3 * 802 = 2406.
            uint8_t* o = &img.rgb[3 * (static_cast<size_t>(y) * img.w + x)];
            // At the 24-bit depth Xvfb is started with, each channel has 8 bits and fits a byte:
            // 0x4080c0 gives 64, 128 and 192.
            o[0] = static_cast<uint8_t>((px & xi->red_mask) >> rs);
            o[1] = static_cast<uint8_t>((px & xi->green_mask) >> gs);
            o[2] = static_cast<uint8_t>((px & xi->blue_mask) >> bs);
        }
    XDestroyImage(xi);
    // Named after the test's log folder: "<suite>.<test>-<name>.png".
    const std::string file = shotDir_ + logDir_.substr(logDir_.rfind('/')) + "-" + name + ".png";
    // Only a note, since the checks work on the image in memory and the file is there for people
    // to look at.
    if (!img.save_png(file)) std::printf("note: could not save %s\n", file.c_str());
    return img;
}

}  // namespace e2e
