// End to end, `corvane FILE` where the audio server does not suit the file:
// jackd at another rate or with periods of 1024, PipeWire's JACK at its default
// quantum or at another rate, an output of one channel. Each is said once on
// standard error and in the window, in the readout's place, with what to do;
// the advice, followed as written, makes the file play; a stereo file on one
// channel (jackd's, PulseAudio's) plays mixed.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

constexpr const char* kSilent = "plays without sound, paced by the clock.";

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
    return n;
}

bool is_readout_blue(const uint8_t* p) { return std::abs(p[0] - 204) <= 3 && std::abs(p[1] - 230) <= 3 && p[2] >= 252; }

// A tone and noise per channel, every sample its own.
std::vector<float> sound(int rate, int channels, double seconds) {
    const size_t frames = static_cast<size_t>(seconds * rate);
    std::vector<float> s(frames * static_cast<size_t>(channels));
    uint32_t r = 11;
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            r = r * 1664525u + 1013904223u;
            const double noise = static_cast<double>(r >> 8) / 8388608.0 - 1.0;
            s[i * channels + c] =
                static_cast<float>(0.4 * std::sin(2 * M_PI * (c == 0 ? 1000.0 : 3000.0) * i / rate) + 0.2 * noise);
        }
    return s;
}

class SilentPlayback : public Session {
protected:
    // The program on `path`, started as a user would (the harness's frame
    // counter is not needed): its standard error is corvane.err. On jackd
    // (onJackd) its start-up takes its turn machine-wide, as the harness's
    // own do: RtAudio's JACK clients have fixed names, and two programs
    // opening them at once on two servers clash (the loser sees no device).
    Process& open_file(const std::string& path, const EnvChanges& env = {}, bool throughPwJack = false,
                       bool onJackd = false) {
        std::vector<std::string> argv{Paths::corvane(), path};
        if (throughPwJack) argv.insert(argv.begin(), "pw-jack");
        if (!env.empty()) {
            std::vector<std::string> withEnv{"env"};
            for (const auto& [k, v] : env) withEnv.push_back(k + "=" + *v);
            argv.insert(argv.begin(), withEnv.begin(), withEnv.end());
        }
        int lock = -1;
        if (onJackd) {
            lock = open("/tmp/corvane-e2e-rtapijack.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            EXPECT_TRUE(lock >= 0 && wait_until([&] { return flock(lock, LOCK_EX | LOCK_NB) == 0; }, 60))
                << "another program's start-up holds the lock";
        }
        Process& p = start_client("corvane", argv);
        // Past RtAudio's opening: refused (the silent line), or its port up.
        if (lock >= 0) {
            wait_until(
                [&] {
                    return !p.running() || corvane_stderr().find(kSilent) != std::string::npos ||
                           wait_jack_port("RtApiJack:outport 0", 0.2);
                },
                30);
            close(lock);
        }
        return p;
    }
    // Waits for the silent line on standard error; the line, without "corvane: ".
    std::string wait_silent_line(Process& p, double timeout) {
        std::string err;
        wait_until(
            [&] {
                err = corvane_stderr();
                return !p.running() || err.find(kSilent) != std::string::npos;
            },
            timeout);
        const size_t end = err.find(kSilent);
        if (end == std::string::npos) return "";
        const size_t start = err.rfind("corvane: ", end);
        return err.substr(start + 9, err.find('\n', end) - start - 9);
    }
    // The notice stands in the window, in the readout's place, and no
    // readout is drawn under it.
    void expect_notice_shown(const std::string& tag) {
        Image img;
        EXPECT_TRUE(wait_until(
            [&] {
                img = shot(tag);
                return img.count(is_pink, 0, 0, img.w, 110) > 1000u;
            },
            15))
            << "no notice in the window";
        EXPECT_EQ(img.count(is_readout_blue, 0, 0, img.w, 110), 0u) << "the readout is drawn under the notice";
    }
    void expect_said_once(const std::string& words) {
        const std::string err = corvane_stderr();
        EXPECT_EQ(count_of(err, "corvane: " + words + "\n"), 1u) << err;
        EXPECT_EQ(count_of(err, kSilent), 1u) << err;
    }
};

TEST_F(SilentPlayback, AFileAtAnotherRateThanJackdSaysBothRatesAndHowToHearIt) {
    const std::string path = tmp("take48.wav");
    write_float_wav(path, sound(48000, 1, 30), 48000, 1);
    ASSERT_NO_FATAL_FAILURE(start_xvfb());
    ASSERT_NO_FATAL_FAILURE(start_jackd(2048, 44100));
    Process& p = open_file(path, {}, false, true);
    const std::string line = wait_silent_line(p, 20);
    ASSERT_TRUE(p.running()) << p.describe_status();
    const std::string words = "The JACK server runs at 44100 Hz and the file is 48000 Hz: " + path +
                              " plays without sound, paced by the clock. To hear it, restart jackd at 48000 Hz "
                              "(jackd -d alsa -r 48000 -p 2048), then open the file again; or convert the file to "
                              "44100 Hz.";
    EXPECT_EQ(line, words);
    expect_notice_shown("jackd-rate");
    sleep_s(2.0);
    expect_said_once(words);
}

// jackd with periods of 1024: jack_bufsize 2048, as the window says, and the
// file opened again plays.
TEST_F(SilentPlayback, AFileOnJackdWithPeriodsOf1024GivesTheCommandThatPlaysIt) {
    const std::string path = tmp("take.wav");
    write_float_wav(path, sound(44100, 1, 30), 44100, 1);
    ASSERT_NO_FATAL_FAILURE(start_xvfb());
    ASSERT_NO_FATAL_FAILURE(start_jackd(1024, 44100));
    Process& p = open_file(path, {}, false, true);
    const std::string line = wait_silent_line(p, 20);
    ASSERT_TRUE(p.running()) << p.describe_status();
    const std::string words = "The JACK server runs periods of 1024 frames, and corvane needs 2048: " + path +
                              " plays without sound, paced by the clock. To hear it, run jack_bufsize 2048 (or "
                              "restart jackd with -p 2048), then open the file again.";
    EXPECT_EQ(line, words);
    expect_notice_shown("jackd-period");
    sleep_s(2.0);
    expect_said_once(words);
    p.stop();

    ASSERT_TRUE(run_client("bufsize", {"jack_bufsize", "2048"}));
    std::remove(log("corvane.err").c_str());
    Process& again = open_file(path, {}, false, true);
    EXPECT_TRUE(wait_jack_port("RtApiJack:outport 0", 20)) << "no output port: " << corvane_stderr();
    sleep_s(2.0);
    EXPECT_TRUE(again.running()) << again.describe_status();
    EXPECT_EQ(corvane_stderr().find(kSilent), std::string::npos) << corvane_stderr();
}

// PipeWire's default graph: 48 000 Hz, quantum 1024. A 48 kHz file is
// refused the period; the command the window gives plays it.
TEST_F(SilentPlayback, PwJackOnTheDefaultQuantumGivesTheCommandThatPlaysTheFile) {
    const std::string path = tmp("take48.wav");
    write_float_wav(path, sound(48000, 1, 30), 48000, 1);
    ASSERT_NO_FATAL_FAILURE(start_xvfb());
    ASSERT_NO_FATAL_FAILURE(start_pipewire(false));
    Process& p = open_file(path, {}, true);
    const std::string line = wait_silent_line(p, 20);
    ASSERT_TRUE(p.running()) << p.describe_status();
    const std::string words = "PipeWire's graph runs periods of 1024 frames, and corvane needs 2048: " + path +
                              " plays without sound, paced by the clock. To hear it, start it as "
                              "PIPEWIRE_QUANTUM=2048/48000 pw-jack corvane " +
                              path + ".";
    EXPECT_EQ(line, words);
    expect_notice_shown("pw-quantum");
    sleep_s(2.0);
    expect_said_once(words);
    p.stop();

    // As the window says.
    std::remove(log("corvane.err").c_str());
    Process& again = open_file(path, {{"PIPEWIRE_QUANTUM", "2048/48000"}}, true);
    EXPECT_TRUE(wait_until([&] { return !again.running() || jack_links().count("RtApiJack:outport 0") > 0; }, 20))
        << "no output port: " << corvane_stderr();
    sleep_s(2.0);
    EXPECT_TRUE(again.running()) << again.describe_status();
    EXPECT_EQ(corvane_stderr().find(kSilent), std::string::npos) << corvane_stderr();
}

// A 44.1 kHz file on the default 48 kHz graph: the rate first; the two
// pw-metadata commands the window gives play it.
TEST_F(SilentPlayback, PwJackAtAnotherRateGivesTheCommandsThatPlayTheFile) {
    const std::string path = tmp("take44.wav");
    write_float_wav(path, sound(44100, 1, 30), 44100, 1);
    ASSERT_NO_FATAL_FAILURE(start_xvfb());
    ASSERT_NO_FATAL_FAILURE(start_pipewire(false));
    Process& p = open_file(path, {}, true);
    const std::string line = wait_silent_line(p, 20);
    ASSERT_TRUE(p.running()) << p.describe_status();
    const std::string words = "PipeWire's graph runs at 48000 Hz and the file is 44100 Hz: " + path +
                              " plays without sound, paced by the clock. To hear it, run pw-metadata -n settings 0 "
                              "clock.force-rate 44100 and pw-metadata -n settings 0 clock.force-quantum 2048 (0 for "
                              "each undoes it), then open the file again; or convert the file to 48000 Hz.";
    EXPECT_EQ(line, words);
    expect_notice_shown("pw-rate");
    sleep_s(2.0);
    expect_said_once(words);
    p.stop();

    ASSERT_TRUE(run_client("rate", {"pw-metadata", "-n", "settings", "0", "clock.force-rate", "44100"}));
    ASSERT_TRUE(run_client("quantum", {"pw-metadata", "-n", "settings", "0", "clock.force-quantum", "2048"}));
    std::remove(log("corvane.err").c_str());
    Process& again = open_file(path, {}, true);
    EXPECT_TRUE(wait_until([&] { return !again.running() || jack_links().count("RtApiJack:outport 0") > 0; }, 20))
        << "no output port: " << corvane_stderr();
    sleep_s(2.0);
    EXPECT_TRUE(again.running()) << again.describe_status();
    EXPECT_EQ(corvane_stderr().find(kSilent), std::string::npos) << corvane_stderr();
}

// jackd with one playback port: the stereo file is heard mixed, each sample
// (left + right) / 2 in float, and the window says so for a while.
TEST_F(SilentPlayback, AStereoFileOnOneChannelPlaysMixedAndTheWindowSaysHow) {
    constexpr int kRate = 44100;
    const std::vector<float> file = sound(kRate, 2, 4);
    const size_t frames = file.size() / 2;
    const std::string path = tmp("stereo.wav");
    write_float_wav(path, file, kRate, 2);
    ASSERT_NO_FATAL_FAILURE(start_xvfb());
    ASSERT_NO_FATAL_FAILURE(start_jackd(2048, kRate, false, 1));
    Process& tap = start_tap({"-i", "RtApiJack:outport 0", "-r", log("mixed.f32"), "-t",
                              std::to_string(frames + 2 * kRate), "-T", "60", "silence:0.01"});
    Process& p = open_file(path, {}, false, true);
    const std::string mixed =
        "corvane: The audio output has one channel: the file's two channels play mixed into it, (left + right) / 2.";
    ASSERT_TRUE(wait_until([&] { return !p.running() || corvane_stderr().find(mixed) != std::string::npos; }, 20))
        << corvane_stderr();
    expect_notice_shown("mixed");
    ASSERT_TRUE(tap.wait_exit(60)) << "jack_tap did not finish";
    ASSERT_TRUE(tap.exited_normally() && tap.exit_code() == 0) << tap.describe_status();
    std::vector<float> want(frames);
    for (size_t i = 0; i < frames; ++i) want[i] = 0.5f * (file[2 * i] + file[2 * i + 1]);
    // The tap may link after the first blocks: the end of the file, bit for bit.
    const std::vector<float> tail(want.begin() + kRate, want.end());
    EXPECT_GE(exact_offset(read_floats(log("mixed.f32")), tail), 0) << "the output is not the mix bit for bit";
    EXPECT_EQ(count_of(corvane_stderr(), mixed), 1u);
    EXPECT_EQ(corvane_stderr().find(kSilent), std::string::npos) << corvane_stderr();
}

// The same on a PulseAudio sink of one channel (floats, so that the monitor
// carries the stream's samples unchanged).
TEST_F(SilentPlayback, AStereoFileOnAOneChannelPulseAudioSinkPlaysMixedAndTheWindowSaysHow) {
    constexpr int kRate = 44100;
    const std::vector<float> file = sound(kRate, 2, 4);
    const size_t frames = file.size() / 2;
    const std::string path = tmp("stereo.wav");
    write_float_wav(path, file, kRate, 2);
    ASSERT_NO_FATAL_FAILURE(start_xvfb());
    ASSERT_NO_FATAL_FAILURE(
        start_pulse({"module-null-sink channels=1 channel_map=mono format=float32le rate=44100 norewinds=1"}));
    start_client("parec",
                 {"parec", "-d", "null.monitor", "--raw", "--format=float32le", "--channels=1", "--rate=44100"},
                 log("mixed.f32"));
    Process& p = open_file(path);
    const std::string mixed =
        "corvane: The audio output has one channel: the file's two channels play mixed into it, (left + right) / 2.";
    ASSERT_TRUE(wait_until([&] { return !p.running() || corvane_stderr().find(mixed) != std::string::npos; }, 20))
        << corvane_stderr();
    expect_notice_shown("mixed-pulse");
    std::vector<float> want(frames);
    for (size_t i = 0; i < frames; ++i) want[i] = 0.5f * (file[2 * i] + file[2 * i + 1]);
    const std::vector<float> tail(want.begin() + kRate, want.end());
    EXPECT_TRUE(wait_until([&] { return exact_offset(read_floats(log("mixed.f32")), tail) >= 0; }, 20))
        << "the sink does not get the mix bit for bit";
    EXPECT_EQ(count_of(corvane_stderr(), mixed), 1u);
    EXPECT_EQ(corvane_stderr().find(kSilent), std::string::npos) << corvane_stderr();
}

}  // namespace
}  // namespace e2e
