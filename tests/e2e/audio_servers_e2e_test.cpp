// End to end without JACK: with no audio server at all the program prints the
// help screen, then in a few lines what is missing in plain words and the
// audio library's message, and exits 1; under a private
// PulseAudio daemon it opens its stream, draws at the audio's pace and finds
// nothing wrong with its rate.
#include <regex>
#include <string>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

// The help screen as written to standard error: 42 strings, each ending a
// line; the fourth, a credit line, is the program's own choice.
const std::regex& help_screen() {
    static const std::regex re(
        "\n={55}\n"
        " Corvane \\(v0\\.5\\)\n"
        "={55}\n"
        "[^\n]+\n"
        "-{55}\n"
        "\\[Usage\\]\n"
        " 'p' : toggle Psycho-acoustic model info display\n"
        " 'n' : use haNning window for computing spectrum\n"
        " 'm' : use haMming window for computing spectrum\n"
        " 'k' : use blacKman window for computing spectrum\n"
        " 'c' : use reCtanglar window for computing spectrum\n"
        " '1' : spectrum gain boost\n"
        " '2' : spectrum gain cut\n"
        " 'q' : Quit this program\n"
        "\n - display setting -\n"
        " 'r' : Reset view point\n"
        " 'f' : Freezing display\n"
        " 'w' : toggle spectrum display \\(default: Waterfall on\\)\n"
        " 'l' : toggle Log axis \\(default: off\\)\n"
        " '\\]' : increase spectrum bandwidth\n"
        " '\\[' : decrease spectrum bandwidth\n"
        " '\\+' : increase display frame per second\n"
        " '-' : decrease display frame per second\n"
        " ',' : band cursor one band down \\(or point at a band\\)\n"
        " '\\.' : band cursor one band up\n"
        " 'i' : toggle the band readout \\(default: on\\)\n"
        " 's' : Save the frame shown to corvane-YYYYmmdd-HHMMSS\\.csv and \\.png\n"
        " \\[left arrow key\\] : move around to the Left\n"
        " \\[right arrow key\\] : move around to the Right\n"
        " \\[up arrow key\\] : move Up\n"
        " \\[down arrow key\\] : move Down\n"
        " \\[page up key\\] : going closer\n"
        " \\[page down key\\] : going away\n"
        "\n - a recording \\(corvane FILE\\) -\n"
        " 'x' : a stereo recording: show the other channel\n"
        " \\[space key\\] : pause or resume sound and picture \\(at the end: play from the start\\)\n"
        " '<' : one frame back \\(pauses first\\)\n"
        " '>' : one frame forward \\(pauses first\\)\n"
        " 'b' : 10 s back\n"
        " 'g' : 10 s forward\n"
        " 'j' : Jump a tenth of the file forward\n"
        " 'h' : jump a tenth of the file back\n"
        " \\[home key\\] : to the start\n"
        " 'o' : loop at the end on/off\n"
        " 'a' : with --reference: hear and show the reference or the test \\(A/B\\)\n\n");
    return re;
}

size_t count_nonempty_lines(const std::string& text) {
    size_t n = 0;
    for (size_t i = 0; i < text.size(); ++i) n += text[i] != '\n' && (i + 1 == text.size() || text[i + 1] == '\n');
    return n;
}

std::string last_nonempty_line(const std::string& text) {
    size_t end = text.find_last_not_of('\n');
    if (end == std::string::npos) return "";
    size_t start = text.rfind('\n', end);
    start = start == std::string::npos ? 0 : start + 1;
    return text.substr(start, end - start + 1);
}

class NoAudioServer : public Session {};

TEST_F(NoAudioServer, PrintsTheHelpScreenThenTheLibraryMessageAndExits1) {
    // No JACK server of that name and PULSE_SERVER on a socket nobody
    // serves; ALSA cards cannot be hidden from the program.
    if (read_file("/proc/asound/cards").find_first_of("0123456789") != std::string::npos)
        GTEST_SKIP() << "this machine has an ALSA sound card";
    ASSERT_NO_FATAL_FAILURE(start_xvfb());
    ASSERT_NO_FATAL_FAILURE(start_corvane());
    ASSERT_TRUE(corvane_->wait_exit(30)) << "the program runs without an audio server";
    EXPECT_TRUE(corvane_->exited_normally() && corvane_->exit_code() == 1) << corvane_->describe_status();

    std::string err = corvane_stderr();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(err, m, help_screen())) << "no help screen on standard error:\n" << err;
    std::string after = m.suffix();
    // RtAudio's messages start with the name of the class that failed.
    EXPECT_EQ(last_nonempty_line(after).rfind("RtApi", 0), 0u) << "the last message is not the library's:\n" << after;
    // Before it, in plain words, what is missing and what to start; and not
    // ALSA's own lines, some 70 of them.
    EXPECT_NE(after.find("corvane: no sound server was found"), std::string::npos) << after;
    EXPECT_EQ(after.find("ALSA lib"), std::string::npos) << after;
    EXPECT_LE(count_nonempty_lines(after), 4u) << after;
    EXPECT_EQ(corvane_stdout(), "");
}

class PulseAudio : public Session {};

TEST_F(PulseAudio, OpensTheStreamAndDrawsAtTheAudioPace) {
    ASSERT_NO_FATAL_FAILURE(start_xvfb());
    // A null sink renders up to 2 s ahead until a stream asks it for low
    // latency, and the program's first block waits that long; without
    // rewinds the wait is a few hundredths of a second, so the frames
    // counted below are all paced by audio.
    ASSERT_NO_FATAL_FAILURE(start_pulse({"module-null-sink norewinds=1"}));
    ASSERT_NO_FATAL_FAILURE(start_corvane());
    ASSERT_TRUE(wait_frames(10, 30)) << "no frames drawn: " << corvane_->describe_status();

    // 44100 / 2048 = 21.5 blocks a second, one frame each. Without audio the
    // display would fall to about ten frames a second (its wait gives up
    // after 101 ms); unpaced it would run far faster.
    double rate = frames_per_second("PulseAudio", 6.0);
    EXPECT_GE(rate, 15.0);
    EXPECT_LE(rate, 28.0);
    // The daemon holds the first blocks back for about 2 s and its null
    // source runs 0.17 % fast: the rate check must stay quiet through both.
    EXPECT_TRUE(let_rate_check_judge()) << corvane_->describe_status();

    // The null sink's monitor is silent: flat strips, all at height 0.
    Image img = shot("silence");
    EXPECT_GT(img.count(is_green), 3000u);

    key("q");
    ASSERT_TRUE(corvane_->wait_exit(10));
    EXPECT_TRUE(corvane_->exited_normally() && corvane_->exit_code() == 1) << corvane_->describe_status();
}

}  // namespace
}  // namespace e2e
