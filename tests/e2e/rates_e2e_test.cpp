// End to end on JACK at rates other than 44 100 Hz: `--rate 48000` on a
// 48 kHz server, and a 48 kHz server followed without --rate, each passing the
// signal through bit for bit, saying the server's rate in one line exactly
// when it follows it, and keeping the rate check quiet (it measures against
// the rate opened); `--rate` on a server at another rate is refused with
// advice for the rate asked for.
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

constexpr int kPeriod = 2048;
constexpr const char* kFollowLine = "corvane: the JACK server runs at 48000 Hz; corvane shows the sound at 48000 Hz.";

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

class JackRates : public Session {
protected:
    // The program's output carries the tap's signal bit for bit, one period
    // late, as at 44 100 Hz.
    void expect_bit_exact_pass_through() {
        ASSERT_TRUE(wait_jack_port("RtApiJack:inport 0", 30) && wait_jack_port("RtApiJack:outport 0", 30));
        ASSERT_TRUE(wait_frames(5, 30)) << "no frames drawn: " << corvane_stderr();
        const std::string rec = log("rec.f32"), sig = log("sig.f32");
        Process& tap = start_tap({"-o", "RtApiJack:inport 0", "-i", "RtApiJack:outport 0", "-r", rec, "-w", sig,
                                  "noise:0.8:0.5:7", "sine:0.5:1000:0.3", "noise:0.3:1e-30:3"});
        ASSERT_TRUE(tap.wait_exit(40)) << "jack_tap did not finish";
        ASSERT_TRUE(tap.exited_normally() && tap.exit_code() == 0) << tap.describe_status();
        const std::vector<float> s = read_floats(sig), r = read_floats(rec);
        ASSERT_GT(s.size(), 40000u);
        EXPECT_EQ(exact_offset(r, s), kPeriod) << "the output is not the input bit for bit, one period late";
    }
};

TEST_F(JackRates, RunsAt48kHzAskedForWithoutAWord) {
    ASSERT_NO_FATAL_FAILURE(start_xvfb());
    ASSERT_NO_FATAL_FAILURE(start_jackd(kPeriod, 48000));
    ASSERT_NO_FATAL_FAILURE(start_corvane({}, false, {"--rate", "48000"}));
    ASSERT_NO_FATAL_FAILURE(expect_bit_exact_pass_through());
    EXPECT_EQ(occurrences(corvane_stderr(), "the JACK server runs at"), 0u) << corvane_stderr();
}

TEST_F(JackRates, FollowsA48kHzServerInOneLine) {
    ASSERT_NO_FATAL_FAILURE(start_xvfb());
    ASSERT_NO_FATAL_FAILURE(start_jackd(kPeriod, 48000));
    ASSERT_NO_FATAL_FAILURE(start_corvane());
    ASSERT_NO_FATAL_FAILURE(expect_bit_exact_pass_through());
    EXPECT_TRUE(let_rate_check_judge()) << corvane_->describe_status() << ": " << corvane_stderr();
    EXPECT_EQ(occurrences(corvane_stderr(), kFollowLine), 1u) << corvane_stderr();
}

TEST_F(JackRates, RefusesARateTheServerDoesNotRunAtWithAdviceForIt) {
    ASSERT_NO_FATAL_FAILURE(start_xvfb());
    ASSERT_NO_FATAL_FAILURE(start_jackd(kPeriod, 44100));
    ASSERT_NO_FATAL_FAILURE(start_corvane({}, false, {"--rate", "48000"}));
    ASSERT_TRUE(corvane_->wait_exit(30)) << "the program runs at 48000 Hz on a 44100 Hz server";
    EXPECT_TRUE(corvane_->exited_normally() && corvane_->exit_code() == 1) << corvane_->describe_status();
    const std::string err = corvane_stderr();
    EXPECT_NE(err.find("corvane: corvane needs the JACK server at 48000 Hz with periods of 2048 frames."),
              std::string::npos)
        << err;
    EXPECT_EQ(occurrences(err, "the JACK server runs at"), 0u) << err;
}

}  // namespace
}  // namespace e2e
