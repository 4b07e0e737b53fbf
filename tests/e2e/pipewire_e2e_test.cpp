// End to end on a private PipeWire with a null sink and a null source. Guards
// `pw-jack corvane` on a graph pinned by the shipped drop-in: linked to the
// default source and sink, never output to input, and a played signal
// recorded back bit-exact through the program's own links; plain `corvane`
// on PipeWire's PulseAudio service, bit-exact from the null source to the
// null sink, and on PipeWire's defaults with no advice; on a 48 kHz graph
// with PIPEWIRE_QUANTUM=2048/44100, the rate message within 15 s while the
// program runs on, in the window too until the graph is set to 44 100 Hz; on
// PipeWire's defaults the graph's rate followed and its period of 1024
// refused with exit status 1; and with PIPEWIRE_QUANTUM=2048/48000 the
// program running at 48 kHz. Following the advice is
// pipewire_advice_e2e_test.cpp's part.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

constexpr const char* kFollowLine = "corvane: the JACK server runs at 48000 Hz; corvane shows the sound at 48000 Hz.";
constexpr const char* kSourceCapture = "Null Source:capture_MONO";
constexpr const char* kSinkPlayback = "Null Sink:playback_MONO";

using PipeWire = Session;

TEST_F(PipeWire, PwJackOnThePinnedGraphLinksTheDefaultsWithoutALoopAndPassesBitExact) {
    ASSERT_NO_FATAL_FAILURE(start_xvfb());
    ASSERT_NO_FATAL_FAILURE(start_pipewire(true));
    ASSERT_NO_FATAL_FAILURE(start_corvane({}, true));
    EXPECT_TRUE(wait_program_links(kSourceCapture, kSinkPlayback, 30))
        << "the program is not linked to the default source and sink alone";
    JackLinks links = jack_links();
    EXPECT_EQ(links["RtApiJack:outport 0"].count("RtApiJack:inport 0"), 0u) << "output linked to input";
    ASSERT_TRUE(wait_frames(5, 30)) << "no frames drawn: " << corvane_->describe_status();

    ASSERT_NO_FATAL_FAILURE(expect_pipewire_passes_bit_exact("PipeWire's JACK"));
    double rate = frames_per_second("PipeWire's JACK", 5.0);
    EXPECT_GE(rate, 15.0);
    EXPECT_LE(rate, 28.0);
    EXPECT_TRUE(let_rate_check_judge()) << corvane_->describe_status();
    // The links are as the program made them: nothing was taken away.
    EXPECT_TRUE(wait_program_links(kSourceCapture, kSinkPlayback, 5));
}

TEST_F(PipeWire, PulseAudioServicePassesTheNullSourceToTheNullSinkBitExact) {
    ASSERT_NO_FATAL_FAILURE(start_xvfb());
    ASSERT_NO_FATAL_FAILURE(start_pipewire(true));
    // No pw-jack: RtAudio finds no JACK server and takes the PulseAudio
    // service, which records the default source and plays to the default sink.
    ASSERT_NO_FATAL_FAILURE(start_corvane());
    ASSERT_TRUE(wait_frames(10, 30)) << "no frames drawn: " << corvane_->describe_status();
    ASSERT_NO_FATAL_FAILURE(expect_pipewire_passes_bit_exact("PipeWire's PulseAudio service"));
    double rate = frames_per_second("PipeWire's PulseAudio service", 5.0);
    EXPECT_GE(rate, 15.0);
    EXPECT_LE(rate, 28.0);
    EXPECT_TRUE(let_rate_check_judge()) << corvane_->describe_status();
}

// PipeWire's PulseAudio service converts the rate and the period for the
// program: on PipeWire's defaults (48 000 Hz, quantum 1024) plain `corvane`
// runs at 44 100 Hz with no advice to give and the rate check quiet.
TEST_F(PipeWire, PulseAudioServiceOnTheDefaultGraphRunsWithoutAdvice) {
    ASSERT_NO_FATAL_FAILURE(start_xvfb());
    ASSERT_NO_FATAL_FAILURE(start_pipewire(false));
    ASSERT_NO_FATAL_FAILURE(start_corvane());
    ASSERT_TRUE(wait_frames(10, 30)) << "no frames drawn: " << corvane_->describe_status();
    EXPECT_TRUE(let_rate_check_judge()) << corvane_->describe_status();
    const std::string err = corvane_stderr();
    EXPECT_EQ(err.find("corvane needs"), std::string::npos) << err;
    EXPECT_EQ(err.find("pw-metadata"), std::string::npos) << err;
}

TEST_F(PipeWire, At48kHzWithPipewireQuantumSaysTheTrueRateWithin15sAndRunsOn) {
    rateMessageExpected_ = true;
    ASSERT_NO_FATAL_FAILURE(start_xvfb());
    ASSERT_NO_FATAL_FAILURE(start_pipewire(false));
    // The usual advice: RtAudio is granted 2048 frames at "44100 Hz" while
    // the graph goes on at 48 000.
    ASSERT_NO_FATAL_FAILURE(start_corvane({{"PIPEWIRE_QUANTUM", "2048/44100"}}, true));
    const double t0 = now_s();
    std::smatch m;
    const std::regex said(std::string(kRateMessage) + "([0-9]+) Hz, not 44100 Hz[^\n]*\n");
    std::string err;
    // Frames drawn from 4 s on: 23.4 a second at 48 000 Hz.
    double t4 = 0;
    uint64_t f4 = 0;
    bool told = wait_until(
        [&] {
            if (t4 == 0 && now_s() >= t0 + 4) {
                t4 = now_s();
                f4 = frames();
            }
            err = corvane_stderr();
            return !corvane_->running() || std::regex_search(err, m, said);
        },
        15.0);
    ASSERT_TRUE(told && corvane_->running()) << "no rate message within 15 s: " << corvane_->describe_status();
    std::printf("rate message after %.1f s: %s", now_s() - t0, m.str(0).c_str());
    if (t4 > 0) {
        std::printf("frames per second on the 48 kHz graph: %.2f\n", (frames() - f4) / (now_s() - t4));
    }
    EXPECT_NEAR(std::stod(m.str(1)), 48000.0, 100.0);
    // Once, and the program goes on drawing, linked as on a pinned graph.
    EXPECT_TRUE(wait_frames(20, 10)) << corvane_->describe_status();
    err = corvane_stderr();
    EXPECT_EQ(err.find(kRateMessage), err.rfind(kRateMessage));
    // And in the window, in the readout's place, for as long as the rate is off.
    for (const char* when : {"rate-off", "rate-still-off"}) {
        const Image img = shot(when);
        EXPECT_GT(img.count(is_pink, 0, 0, img.w, 110), 1000u) << when << ": no notice in the window";
        EXPECT_EQ(
            img.count(
                [](const uint8_t* p) { return std::abs(p[0] - 204) <= 3 && std::abs(p[1] - 230) <= 3 && p[2] >= 252; },
                0, 0, img.w, 110),
            0u)
            << when << ": the readout is drawn under the notice";
        sleep_s(1.0);
    }
    const auto readout_pixels = [](const Image& img) {
        return img.count(
            [](const uint8_t* p) { return std::abs(p[0] - 204) <= 3 && std::abs(p[1] - 230) <= 3 && p[2] >= 252; }, 0,
            0, img.w, 110);
    };
    // The graph set to 44 100 Hz while the program runs: the rate is right
    // again, the notice goes and the readout comes back; nothing more said.
    ASSERT_TRUE(run_client("force-quantum", {"pw-metadata", "-n", "settings", "0", "clock.force-quantum", "2048"}));
    ASSERT_TRUE(run_client("force-rate", {"pw-metadata", "-n", "settings", "0", "clock.force-rate", "44100"}));
    Image right;
    EXPECT_TRUE(wait_until(
        [&] {
            right = shot("rate-right");
            return readout_pixels(right) > 100u;
        },
        25))
        << "the notice stands after the rate came right";
    EXPECT_EQ(corvane_stderr().find(kRateMessage), corvane_stderr().rfind(kRateMessage));
    EXPECT_TRUE(wait_program_links(kSourceCapture, kSinkPlayback, 5));
    EXPECT_TRUE(corvane_->running()) << corvane_->describe_status();
}

TEST_F(PipeWire, PwJackOnTheDefaultsFollowsTheRateButRefusesThePeriodAndExits1) {
    ASSERT_NO_FATAL_FAILURE(start_xvfb());
    ASSERT_NO_FATAL_FAILURE(start_pipewire(false));
    ASSERT_NO_FATAL_FAILURE(start_corvane({}, true));
    ASSERT_TRUE(corvane_->wait_exit(30)) << "the program runs on a graph with periods of 1024";
    EXPECT_TRUE(corvane_->exited_normally() && corvane_->exit_code() == 1) << corvane_->describe_status();
    std::string err = corvane_stderr();
    EXPECT_NE(err.find(kFollowLine), std::string::npos) << err;
    EXPECT_NE(err.find("corvane: the audio system granted buffers of 1024 frames; corvane needs 2048 frames per "
                       "buffer."),
              std::string::npos)
        << err;
}

// PIPEWIRE_QUANTUM=2048/48000 on the default graph: the program follows the
// graph's 48 kHz in one line, draws at its pace (23.4 blocks a second), links
// the defaults and the rate check stays quiet, without pinning the graph.
TEST_F(PipeWire, PwJackWithAQuantumOf2048RunsAt48kHzOnTheDefaultGraph) {
    ASSERT_NO_FATAL_FAILURE(start_xvfb());
    ASSERT_NO_FATAL_FAILURE(start_pipewire(false));
    ASSERT_NO_FATAL_FAILURE(start_corvane({{"PIPEWIRE_QUANTUM", "2048/48000"}}, true));
    ASSERT_TRUE(wait_frames(10, 30)) << corvane_->describe_status() << ": " << corvane_stderr();
    const double rate = frames_per_second("PipeWire at 48 kHz", 3.0);
    EXPECT_GE(rate, 18.0);
    EXPECT_LE(rate, 28.0);
    EXPECT_TRUE(wait_program_links(kSourceCapture, kSinkPlayback, 10));
    EXPECT_TRUE(let_rate_check_judge()) << corvane_->describe_status();
    const std::string err = corvane_stderr();
    EXPECT_NE(err.find(kFollowLine), std::string::npos) << err;
    EXPECT_EQ(err.find(kFollowLine), err.rfind(kFollowLine)) << "said more than once";
}

}  // namespace
}  // namespace e2e
