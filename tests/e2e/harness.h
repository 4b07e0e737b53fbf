// Harness of the end-to-end tests: starts the real servers (Xvfb, a JACK dummy
// server, a private PulseAudio daemon, a private PipeWire), the program and
// the jack_tap client as child processes on unique names, grabs the window,
// sends keys with xdotool, and stops exactly the processes it started, by pid.
#pragma once

#include <jack/types.h>

#include <gtest/gtest.h>

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace e2e {

double now_s();                 // monotonic clock, seconds
double cpu_seconds(pid_t pid);  // user and system time of a process (all threads) so far
void sleep_s(double s);
std::string read_file(const std::string& path);
std::vector<float> read_floats(const std::string& path);  // native 32-bit floats, as jack_tap writes them
// A WAV of 32-bit floats (format tag 3): `interleaved` holds frames of
// `channels` samples.
void write_float_wav(const std::string& path, const std::vector<float>& interleaved, int rate, int channels);
std::vector<std::string> lines_of(const std::string& text);
// The text after `prefix` on the first line of text that holds it; "" if none.
std::string line_after(const std::string& text, const std::string& prefix);
// First offset d at which rec[d .. d + sig.size()) equals sig bit for bit; -1: none.
long exact_offset(const std::vector<float>& rec, const std::vector<float>& sig);

// Environment changes for a child: a value sets the variable, nullopt
// removes it. Every child also gets JACK_NO_START_SERVER=1 and loses
// DISPLAY, JACK_DEFAULT_SERVER, PULSE_SERVER and PipeWire's PIPEWIRE_*
// variables unless set here.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// One child process. Dies with the test process (parent-death signal), so an
// aborted test leaves nothing behind; otherwise stop() ends it by its pid.
class Process {
public:
    Process() = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process() { stop(); }

    // Starts argv with stdout and stderr appended to the given files. The
    // descriptor passFd, if not -1, is handed to the child as descriptor 3.
    bool start(const std::vector<std::string>& argv, const EnvChanges& env, const std::string& outFile,
               const std::string& errFile, int passFd = -1);
    bool running();
    // Waits up to timeout seconds; true once the child has exited.
    bool wait_exit(double timeout);
    // SIGTERM, up to grace seconds, then SIGKILL; always reaps.
    void stop(double grace = 3.0);

    pid_t pid() const { return pid_; }
    bool exited_normally() const;  // exited, not killed by a signal
    int exit_code() const;         // valid when exited_normally()
    std::string describe_status() const;
    // Every thread's stack of the running child, by gdb, for a failure's
    // message when the child runs on where it should have ended; what gdb
    // said when it could not attach.
    std::string thread_stacks() const;

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

// A picture in 8-bit RGB, rows from the top.
struct Image {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;

    const uint8_t* at(int x, int y) const { return &rgb[3 * (static_cast<size_t>(y) * w + x)]; }
    bool operator==(const Image& o) const { return w == o.w && h == o.h && rgb == o.rgb; }
    size_t differing_pixels(const Image& o) const;
    // Pixels inside [x0, x1) x [y0, y1) that satisfy pred.
    size_t count(const std::function<bool(const uint8_t*)>& pred, int x0 = 0, int y0 = 0, int x1 = -1,
                 int y1 = -1) const;
    bool save_png(const std::string& path) const;  // through ImageMagick's convert
};

// Colour classes of the scene (exact GL colours, a little rounding slack).
bool is_green(const uint8_t* p);   // waterfall and spectrum: (0.5a, a, 0.5a)
bool is_pink(const uint8_t* p);    // threshold curve, time trace: (1, 0.5, 0.5)
bool is_white(const uint8_t* p);   // energy curve, labels 1, 6, 7
bool is_yellow(const uint8_t* p);  // PE bar, labels 2 to 5: (1, 1, 0.5)
bool is_blue(const uint8_t* p);    // short-block trace: (0.5a, 0.5a, a)

struct Paths {
    static std::string corvane();  // $CORVANE_E2E_BINARY, else the built program
    static std::string jack_tap();
    static std::string swapcount();
    static std::string pipewire_dropin();  // docs/pipewire/corvane-44100.conf
};

// The start of the program's line about audio arriving at the wrong rate.
inline constexpr const char* kRateMessage = "corvane: the audio arrives at about ";

// Port -> the ports it is linked to, in both directions.
using JackLinks = std::map<std::string, std::set<std::string>>;

// The fixture: owns every process a test starts and stops them in reverse
// order at the end of the test.
class Session : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Servers. Each waits (bounded) until the server accepts clients.
    void start_xvfb();
    // verbose: jackd -v, which logs every client's requests (jackd.out).
    // playbackPorts: the dummy driver's system:playback_N ports.
    void start_jackd(int period, int rate = 44100, bool verbose = false, int playbackPorts = 2);
    // A private PulseAudio daemon with the given modules (each a module name
    // and its arguments), then the native protocol on a private socket.
    void start_pulse(const std::vector<std::string>& modules = {"module-null-sink"});
    // PipeWire, then WirePlumber and PipeWire's PulseAudio service, in private
    // runtime, configuration and state directories, without D-Bus, with a
    // null sink ("Null Sink", the default sink) and a null source ("Null
    // Source", the default source). pinned: the graph runs as the shipped
    // drop-in docs/pipewire/corvane-44100.conf sets it (44 100 Hz, 2048 frames);
    // otherwise at PipeWire's defaults (48 000 Hz, quantum 1024). Ready when
    // the PulseAudio service names both defaults.
    void start_pipewire(bool pinned);
    // Stops PipeWire, its session manager and its PulseAudio service and
    // starts them again on the same directories, as
    // `systemctl --user restart pipewire pipewire-pulse wireplumber` does.
    void restart_pipewire();
    // The folder the private PipeWire reads its drop-ins from.
    std::string pipewire_dropin_folder() const { return pipewireDir_ + "/config/pipewire/pipewire.conf.d"; }
    // Plays a signal into PipeWire's null source and records the null sink's
    // monitor, the sound's way through the program as a user has it, and
    // checks it came through bit for bit, once. Noise, a tone, a square wave,
    // clicks and very small values: any gain, mix, resampling, lossy
    // conversion or echo shows. The graph must run at `rate`. `what` names
    // the way in messages.
    void expect_pipewire_passes_bit_exact(const std::string& what, int rate = 44100);

    // The program with the servers started so far; its frames are counted.
    // throughPwJack: run as `pw-jack corvane`, on PipeWire's JACK library.
    // args: the program's own command line.
    void start_corvane(const EnvChanges& extra = {}, bool throughPwJack = false,
                       const std::vector<std::string>& args = {});
    uint64_t frames();  // display frames drawn so far
    // Another instance of the program, started like the first, its output
    // in the log directory's <tag>.out and <tag>.err; stopped at the end of
    // the test. Its frames are not counted.
    Process& start_another_corvane(const std::string& tag, bool throughPwJack = false);
    // Ends the audio server that was started (SIGTERM, as a restart does):
    // jackd, the PulseAudio daemon, or PipeWire itself (its PulseAudio
    // service and session manager are left to lose it).
    void stop_audio_server();
    // Waits until the program has run long enough for the rate check to have
    // judged its stream (first block plus ten seconds, with room for a slow
    // start); false if it ended before.
    bool let_rate_check_judge();
    // Display frames drawn per second over the next `seconds`: one per audio
    // block at the default display rate. Printed and recorded under `what`.
    double frames_per_second(const std::string& what, double seconds);
    // Waits until n more frames were drawn than now; false on timeout.
    bool wait_frames(uint64_t n, double timeout);
    bool wait_jack_port(const std::string& port, double timeout, bool present = true);
    bool wait_jack_port_gone(const std::string& port, double timeout) { return wait_jack_port(port, timeout, false); }
    // The JACK graph's links now: jackd's through libjack, PipeWire's as
    // `pw-jack jack_lsp -c` lists them.
    JackLinks jack_links();
    // Waits until the program's input and output are linked to exactly these
    // ports ("" for none); false on timeout.
    bool wait_program_links(const std::string& capture, const std::string& playback, double timeout);

    // jack_tap with the given arguments (server and client name added). Its
    // output goes to the log directory.
    Process& start_tap(const std::vector<std::string>& args);
    // Plays a looping signal into the program's input, exclusively.
    Process& play(const std::vector<std::string>& segments);
    // Any other client of the servers started so far (pactl, pacat, parec),
    // stopped at the end of the test. Standard output goes to outFile (the
    // log directory's <name>.out when empty), standard error to <name>.err.
    Process& start_client(const std::string& name, const std::vector<std::string>& argv,
                          const std::string& outFile = "");
    // Runs a client to its end (at most timeout seconds); true on exit status 0.
    bool run_client(const std::string& name, const std::vector<std::string>& argv, double timeout = 20);

    void key(const std::string& keysym);  // one key press through xdotool
    Image shot(const std::string& name);  // the program's window; saved as PNG

    std::string log(const std::string& file) const { return logDir_ + "/" + file; }
    std::string tmp(const std::string& file) const { return tmpDir_ + "/" + file; }  // removed after the test
    std::string corvane_stderr() const { return read_file(log("corvane.err")); }
    std::string corvane_stdout() const { return read_file(log("corvane.out")); }

    std::string jackName_;
    std::string display_;  // ":N"
    std::string pulseSocket_;
    std::unique_ptr<Process> corvane_;
    // The end of the test fails when the program said the rate is off,
    // unless the test expects it.
    bool rateMessageExpected_ = false;
    double corvaneStarted_ = 0;  // now_s() at the program's start

private:
    EnvChanges base_env() const;
    // One JACK client of the harness's own on the test's jackd, opened at
    // its first use and kept until the server stops: opening and closing a
    // client for every check, while the program's start-up opens and closes
    // its own, has been seen to leave libjack's jack_client_close waiting
    // for ever on a lock of its own (a hung test).
    jack_client_t* watch_client();
    void close_watch_client();
    jack_client_t* watch_ = nullptr;
    std::atomic<int> streamClients_{0};  // RtAudio stream clients registered, heard by watch_

    std::string logDir_;
    std::string shotDir_;
    std::string tmpDir_;
    bool on_pipewire() const { return pipewire_ != nullptr; }
    std::string pipewireDir_;
    void launch_pipewire();  // the three processes on pipewireDir_, ready
    std::unique_ptr<Process> xvfb_, jackd_, pulse_, pipewire_, wireplumber_, pipewirePulse_;
    std::vector<std::unique_ptr<Process>> taps_;
    std::vector<std::unique_ptr<Process>> others_;
    void* dpy_ = nullptr;  // Display*, opened on the Xvfb server
    int swapFd_ = -1;
    int tapCount_ = 0;
    static constexpr int kJackSlots = 4;
    int jackSlotFd_ = -1;
    bool pointerPlaced_ = false;
};

// Bounded poll of a condition every 20 ms.
bool wait_until(const std::function<bool()>& cond, double timeout);

}  // namespace e2e
