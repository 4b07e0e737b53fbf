// End to end, what a user meets when the audio goes wrong under the program
// or beside it: the server dies (PulseAudio daemon, PipeWire's PulseAudio
// service, jackd, PipeWire's JACK), the JACK period changes, several programs
// share one JACK graph, the program cannot start. Each must be said once, on
// standard error and in the window, with no flood, no busy loop and the
// window still drawn; on a shared graph each program links its own ports
// alone.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

constexpr const char* kStopped = "corvane: audio stopped: ";
constexpr const char* kFirst = "RtApiJack";  // the first program's client

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
    return n;
}

// Pink text (the stopped line, the refusal) in the top rows of the window:
// the picture holds nothing there.
size_t top_text_pixels(const Image& img) { return img.count(is_pink, 0, 0, img.w, 110); }

// The band readout's pale blue, (0.8, 0.9, 1).
bool is_readout_blue(const uint8_t* p) { return std::abs(p[0] - 204) <= 3 && std::abs(p[1] - 230) <= 3 && p[2] >= 252; }

enum class Server { PulseDaemon, PipeWire, Jackd };

struct AudioPath {
    const char* name;
    Server server;
    bool jack;          // on JACK (jackd, or pw-jack on a pinned PipeWire graph)
    const char* cause;  // what the line says stopped the audio
};

void PrintTo(const AudioPath& p, std::ostream* os) { *os << p.name; }

class OnPath : public Session, public ::testing::WithParamInterface<AudioPath> {
protected:
    void start_path() {
        const AudioPath& p = GetParam();
        ASSERT_NO_FATAL_FAILURE(start_xvfb());
        switch (p.server) {
        case Server::PulseDaemon: ASSERT_NO_FATAL_FAILURE(start_pulse({"module-null-sink norewinds=1"})); break;
        case Server::PipeWire: ASSERT_NO_FATAL_FAILURE(start_pipewire(true)); break;
        case Server::Jackd: ASSERT_NO_FATAL_FAILURE(start_jackd(2048)); break;
        }
        ASSERT_NO_FATAL_FAILURE(start_corvane({}, p.jack && p.server == Server::PipeWire));
        ASSERT_TRUE(wait_frames(20, 30)) << "no frames drawn: " << corvane_->describe_status();
    }
    // Waits for the line that says the audio stopped; its text.
    std::string wait_stopped_line(double timeout) {
        std::string err;
        wait_until(
            [&] {
                err = corvane_stderr();
                return !corvane_->running() || err.find(kStopped) != std::string::npos;
            },
            timeout);
        size_t at = err.find(kStopped);
        return at == std::string::npos ? "" : err.substr(at, err.find('\n', at) - at);
    }
    void quit_with_q() {
        key("q");
        ASSERT_TRUE(corvane_->wait_exit(10)) << "q did not end the program\n" << corvane_->thread_stacks();
        EXPECT_TRUE(corvane_->exited_normally() && corvane_->exit_code() == 1) << corvane_->describe_status();
    }
};

// ---- The server dies under the running program ----

class ServerDeath : public OnPath {};

TEST_P(ServerDeath, SaysSoOnceShowsItAndKeepsDrawingCalmly) {
    ASSERT_NO_FATAL_FAILURE(start_path());
    const size_t before = corvane_stderr().size();
    stop_audio_server();
    const std::string line = wait_stopped_line(10);
    ASSERT_TRUE(corvane_->running()) << "the program ended with the server: " << corvane_->describe_status();
    ASSERT_NE(line, "") << "nothing said within 10 s:\n" << corvane_stderr().substr(before);
    EXPECT_NE(line.find(GetParam().cause), std::string::npos) << line;
    EXPECT_NE(line.find("Start corvane again"), std::string::npos) << line;

    // The next 5 s: what a flood or a busy loop would show.
    const size_t s0 = corvane_stderr().size();
    const double c0 = cpu_seconds(corvane_->pid()), t0 = now_s();
    const uint64_t f0 = frames();
    sleep_s(5.0);
    const std::string err = corvane_stderr();
    const double cores = (cpu_seconds(corvane_->pid()) - c0) / (now_s() - t0);
    const double fps = static_cast<double>(frames() - f0) / (now_s() - t0);
    const size_t lines = count_of(err.substr(s0), "\n");
    std::printf(
        "%s after the server's end: %zu lines on standard error in 5 s (%zu bytes since the end), "
        "%.3f cores, %.1f frames a second\n",
        GetParam().name, lines, err.size() - before, cores, fps);
    RecordProperty("cores_after_death", std::to_string(cores));
    RecordProperty("stderr_lines_in_5s", std::to_string(lines));
    EXPECT_LE(lines, 3u) << err.substr(s0, 2000);
    EXPECT_EQ(count_of(err, kStopped), 1u) << err.substr(before, 2000);
    EXPECT_LT(cores, 0.5);
    // The window goes on: paced by the frame's wait for audio (about ten a
    // second), neither frozen nor racing.
    EXPECT_GE(fps, 3.0);
    EXPECT_LE(fps, 15.0);
    const Image stopped = shot("stopped");
    EXPECT_GT(top_text_pixels(stopped), 300u) << "no line over the picture";
    // The line takes the readout's place: no text under it.
    EXPECT_EQ(stopped.count(is_readout_blue, 0, 0, stopped.w, 110), 0u) << "the readout is drawn under the line";
    quit_with_q();
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ServerDeath,
    ::testing::Values(AudioPath{"PulseAudioDaemon", Server::PulseDaemon, false, "RtApiPulse::callbackEvent: audio"},
                      AudioPath{"PipeWirePulse", Server::PipeWire, false, "RtApiPulse::callbackEvent: audio"},
                      AudioPath{"Jackd", Server::Jackd, true, "the JACK server closed corvane's client"},
                      AudioPath{"PipeWireJack", Server::PipeWire, true, "the JACK server closed corvane's client"}),
    [](const ::testing::TestParamInfo<AudioPath>& i) { return std::string(i.param.name); });

// ---- The JACK period changes under the running program ----

class PeriodChange : public OnPath {};

TEST_P(PeriodChange, To1024SaysSoOnceWithTheWayBack) {
    ASSERT_NO_FATAL_FAILURE(start_path());
    if (GetParam().server == Server::Jackd)
        ASSERT_TRUE(run_client("bufsize", {"jack_bufsize", "1024"}));
    else
        ASSERT_TRUE(run_client("quantum", {"pw-metadata", "-n", "settings", "0", "clock.force-quantum", "1024"}));
    const std::string line = wait_stopped_line(10);
    ASSERT_TRUE(corvane_->running()) << corvane_->describe_status();
    EXPECT_NE(line.find("the JACK period changed from 2048 to 1024 frames"), std::string::npos)
        << (line.empty() ? corvane_stderr() : line);
    for (const char* advice : {"jack_bufsize 2048", "pw-metadata -n settings 0 clock.force-quantum 2048"})
        EXPECT_NE(line.find(advice), std::string::npos) << advice;

    const size_t s0 = corvane_stderr().size();
    sleep_s(3.0);
    const std::string err = corvane_stderr();
    EXPECT_LE(count_of(err.substr(s0), "\n"), 1u) << err.substr(s0, 2000);
    EXPECT_EQ(count_of(err, "buffer size has changed"), 0u) << "RtAudio's message on every cycle";
    EXPECT_EQ(count_of(err, kStopped), 1u);
    EXPECT_GT(top_text_pixels(shot("period")), 300u);
    quit_with_q();
}

INSTANTIATE_TEST_SUITE_P(Graphs, PeriodChange,
                         ::testing::Values(AudioPath{"Jackd", Server::Jackd, true, ""},
                                           AudioPath{"PipeWireJack", Server::PipeWire, true, ""}),
                         [](const ::testing::TestParamInfo<AudioPath>& i) { return std::string(i.param.name); });

// ---- Several programs on one JACK graph ----

class SeveralPrograms : public OnPath {
protected:
    std::string capture() const {
        return GetParam().server == Server::Jackd ? "system:capture_1" : "Null Source:capture_MONO";
    }
    std::string playback() const {
        return GetParam().server == Server::Jackd ? "system:playback_1" : "Null Sink:playback_MONO";
    }
    // Clients with an "outport 0" that RtAudio opened, by name.
    std::set<std::string> programs(const JackLinks& l) {
        std::set<std::string> names;
        for (const auto& [port, to] : l)
            if (port.rfind("RtApiJack", 0) == 0 && port.size() > 10 &&
                port.compare(port.size() - 10, 10, ":outport 0") == 0)
                names.insert(port.substr(0, port.size() - 10));
        return names;
    }
    using Ports = std::set<std::string>;
    using Linked = std::pair<Ports, Ports>;  // what a program's inport and outport are linked to
    // Waits until the programs on the graph are linked as given, one entry
    // each, in any order; their names as the graph lists them now. On
    // PipeWire the names depend on who asks and when: a second "RtApiJack"
    // is "RtApiJack-46" to a client that saw the first, plain "RtApiJack"
    // to one started after the first quit.
    std::string wait_programs(std::vector<Linked> want) {
        std::sort(want.begin(), want.end());
        std::string seen;
        const bool ok = wait_until(
            [&] {
                JackLinks l = jack_links();
                std::vector<Linked> have;
                seen.clear();
                for (const std::string& n : programs(l)) {
                    have.emplace_back(l[n + ":inport 0"], l[n + ":outport 0"]);
                    seen += (seen.empty() ? "" : ", ") + n;
                }
                std::sort(have.begin(), have.end());
                return have == want;
            },
            30);
        return ok ? seen : "";
    }
};

TEST_P(SeveralPrograms, EachLinksItsOwnPortsAloneAndLeavesTheOthersLinksAsTheyAre) {
    const bool pw = GetParam().server == Server::PipeWire;
    ASSERT_NO_FATAL_FAILURE(start_path());
    const Ports cap{capture()}, play{playback()};
    ASSERT_TRUE(wait_program_links(capture(), playback(), 30)) << "the first program is not linked alone";

    // The first is linked as before, the second likewise; nothing else.
    Process& second = start_another_corvane("second", pw);
    const std::string two = wait_programs({{cap, play}, {cap, play}});
    ASSERT_NE(two, "") << "the two programs are not each linked alone; the second's stderr:\n"
                       << read_file(log("second.err"));
    std::printf("two programs on %s: %s\n", GetParam().name, two.c_str());
    std::string name2;
    for (const std::string& n : programs(jack_links()))
        if (n != kFirst) name2 = n;
    ASSERT_NE(name2, "");

    // The user unlinks the second's output; the first quits; a third starts.
    std::vector<std::string> argv{"jack_disconnect", name2 + ":outport 0", playback()};
    if (pw) argv.insert(argv.begin(), "pw-jack");
    ASSERT_TRUE(run_client("disconnect", argv));
    // The windows lie on one another; the keys go to the one on top.
    ASSERT_TRUE(run_client("raise", {"xdotool", "search", "--pid", std::to_string(corvane_->pid()), "--name",
                                     "^Corvane$", "windowraise"}));
    ASSERT_NO_FATAL_FAILURE(quit_with_q());
    ASSERT_NE(wait_programs({{cap, {}}}), "") << "the second's links changed when the first quit";
    Process& third = start_another_corvane("third", pw);
    const std::string after = wait_programs({{cap, {}}, {cap, play}});
    EXPECT_NE(after, "") << "the third program is not linked alone, or the second's removed link came back; "
                         << "the third's stderr:\n"
                         << read_file(log("third.err"));
    std::printf("after the first quit, on %s: %s\n", GetParam().name, after.c_str());
    EXPECT_TRUE(second.running() && third.running());
}

INSTANTIATE_TEST_SUITE_P(Graphs, SeveralPrograms,
                         ::testing::Values(AudioPath{"Jackd", Server::Jackd, true, ""},
                                           AudioPath{"PipeWireJack", Server::PipeWire, true, ""}),
                         [](const ::testing::TestParamInfo<AudioPath>& i) { return std::string(i.param.name); });

// ---- A start that fails, seen in the window ----

class StartFailure : public Session {};

TEST_F(StartFailure, TheRefusalIsShownInTheWindowThenTheProgramExits1) {
    ASSERT_NO_FATAL_FAILURE(start_xvfb());
    ASSERT_NO_FATAL_FAILURE(start_jackd(1024));
    Process& p = start_another_corvane("refused");
    ASSERT_TRUE(wait_until(
        [&] {
            return !p.running() || read_file(log("refused.err")).find("granted buffers of 1024") != std::string::npos;
        },
        20));
    const Image img = shot("refusal");
    EXPECT_GT(top_text_pixels(img), 1000u) << "no message in the window";
    EXPECT_EQ(img.count(is_green), 0u) << "the picture is drawn instead";
    // A key closes it at once, well before its six seconds are up.
    const double t = now_s();
    key("Return");
    ASSERT_TRUE(p.wait_exit(20)) << "the program runs on after its refusal";
    EXPECT_LT(now_s() - t, 3.0) << "the key did not close the window";
    EXPECT_TRUE(p.exited_normally() && p.exit_code() == 1) << p.describe_status();
    const std::string err = read_file(log("refused.err"));
    // On jackd, jackd's options alone.
    EXPECT_NE(err.find("Start jackd with -r 44100 -p 2048"), std::string::npos) << err;
    EXPECT_EQ(err.find("pw-metadata"), std::string::npos) << err;
}

// "Open with Corvane" on a file it refuses: the refusal in the window too,
// in corvane-analyse's words, and the same exit.
TEST_F(StartFailure, AFileItRefusesIsShownInTheWindowThenTheProgramExits1) {
    ASSERT_NO_FATAL_FAILURE(start_xvfb());
    std::ofstream(tmp("notes.wav")) << "not a sound file\n";
    Process& p = start_client("corvane", {Paths::corvane(), tmp("notes.wav")});
    ASSERT_TRUE(wait_until(
        [&] { return !p.running() || read_file(log("corvane.err")).find("notes.wav") != std::string::npos; }, 20));
    // The message is said before the window opens.
    EXPECT_TRUE(wait_until([&] { return top_text_pixels(shot("file-refusal")) > 1000u; }, 10))
        << "no message in the window";
    // On a small screen the message wraps to the window: all of it inside.
    ASSERT_TRUE(run_client("xdotool", {"env", "DISPLAY=" + display_, "xdotool", "search", "--name", "^Corvane$",
                                       "windowsize", "%@", "320", "240"}));
    // Until the program has drawn again, the window may show its old
    // picture cut to the new size; the wrapped one must follow.
    Image small;
    const auto at_edge = [&] { return small.count(is_pink, small.w - 6, 0, small.w, small.h); };
    EXPECT_TRUE(wait_until(
        [&] {
            small = shot("file-refusal-small");
            return small.w == 320 && small.count(is_pink) > 300u && at_edge() == 0u;
        },
        10))
        << "the text runs off the window: " << at_edge() << " pixels of it at the right edge";
    key("Return");
    ASSERT_TRUE(p.wait_exit(20)) << "the program runs on after its refusal";
    EXPECT_TRUE(p.exited_normally() && p.exit_code() == 1) << p.describe_status();
    const std::string err = read_file(log("corvane.err"));
    EXPECT_EQ(err.rfind("corvane: ", 0), 0u) << err;
    EXPECT_EQ(err.find("Corvane (v"), std::string::npos) << "the help screen was printed for a refused file";
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// ---- The streams in the sound settings ----

class SoundSettings : public Session {};

TEST_F(SoundSettings, ThePulseAudioStreamsCarryTheProgramsName) {
    ASSERT_NO_FATAL_FAILURE(start_xvfb());
    ASSERT_NO_FATAL_FAILURE(start_pulse({"module-null-sink norewinds=1"}));
    ASSERT_NO_FATAL_FAILURE(start_corvane());
    ASSERT_TRUE(wait_frames(10, 30)) << corvane_->describe_status();
    for (const char* kind : {"sink-inputs", "source-outputs"}) {
        ASSERT_TRUE(run_client(kind, {"pactl", "list", kind}, 10));
        const std::string listed = read_file(log(std::string(kind) + ".out"));
        EXPECT_NE(listed.find("application.name = \"Corvane\""), std::string::npos) << kind << ":\n" << listed;
        EXPECT_EQ(listed.find("RtAudio"), std::string::npos) << kind << ":\n" << listed;
    }
}

}  // namespace
}  // namespace e2e
