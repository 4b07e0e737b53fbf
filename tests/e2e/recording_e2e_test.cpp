// End to end, `corvane FILE`: a float file played on a JACK dummy server
// reaches the output ports bit for bit (mono at 44.1 kHz, on both ports,
// stereo at 48 kHz on a 48 kHz server), the picture holds the file's last frame at the end and
// its save is corvane-analyse --hop 2048's last row (both channels' rows for
// stereo); the files corvane-analyse refuses are refused with its message and
// status (and, with a display, in the window); and --no-audio without any audio server draws at
// the file's pace, says so in one line and quits on q with status 1. The
// transport: paused, stepped, seeked (also back, from a model checkpoint) and
// jumped by tenths, each frame shown saves corvane-analyse's rows of that
// frame, under another window too; the loop has no gap; --start plays from
// the frame that holds the time. A file replaced under the program: its
// steps and saves stay the file opened's, and the program says so once.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/support/float_bits.h"

namespace e2e {
namespace {

constexpr int kBlock = 2048;

// Channel c of a test recording: `lead` s of silence, then noise and a tone
// of its own per channel, with values near the smallest normal floats, so
// that any gain, mix, resampling or conversion shows.
std::vector<float> recording(int rate, int channels, double lead, double seconds) {
    const size_t frames = static_cast<size_t>(seconds * rate);
    const size_t quiet = static_cast<size_t>(lead * rate);
    std::vector<float> s(frames * static_cast<size_t>(channels), 0.0f);
    uint32_t r = 7;
    for (size_t i = quiet; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            r = r * 1664525u + 1013904223u;
            const double noise = static_cast<double>(r >> 8) / 8388608.0 - 1.0;
            const double tone = std::sin(2.0 * M_PI * (c == 0 ? 1000.0 : 3000.0) * static_cast<double>(i) / rate);
            const double scale = i % 5000 < 300 ? 1e-36 : 1.0;
            s[i * channels + c] = static_cast<float>(scale * (0.4 * tone + 0.3 * noise));
        }
    }
    return s;
}

std::vector<float> channel_of(const std::vector<float>& s, int channels, int c, size_t from) {
    std::vector<float> out;
    for (size_t i = from * channels + c; i < s.size(); i += channels) out.push_back(s[i]);
    return out;
}

class Recording : public Session {
protected:
    // Plays the file on a JACK server at its rate with a tap recording each
    // output port from before the program starts; then saves the held end.
    // slowDisplay: `-` four times at the start, one display frame per five
    // blocks, so that the model must get the blocks no frame took.
    void play_and_check(int rate, int channels, bool slowDisplay) {
        if (std::string(CORVANE_ANALYSE_BINARY).empty())
            FAIL() << "corvane-analyse is not built (CORVANE_FILE_TOOLS=OFF): this test compares the program with it";
        constexpr double kLead = 1.0, kSeconds = 3.0;
        const std::vector<float> file = recording(rate, channels, kLead, kSeconds);
        const size_t frames = file.size() / channels;
        const std::string path = tmp("take.wav");
        write_float_wav(path, file, rate, channels);
        const std::string folder = tmp("saves");
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << std::strerror(errno);

        ASSERT_NO_FATAL_FAILURE(start_xvfb());
        ASSERT_NO_FATAL_FAILURE(start_jackd(kBlock, rate));
        // Both speakers, for a mono file too.
        const int ports = std::max(channels, 2);
        std::vector<Process*> taps;
        for (int c = 0; c < ports; ++c)
            taps.push_back(&start_tap({"-i", "RtApiJack:outport " + std::to_string(c), "-r",
                                       log("rec" + std::to_string(c) + ".f32"), "-t", std::to_string(frames + 2 * rate),
                                       "-T", "60", "silence:0.01"}));
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        ASSERT_EQ(chdir(folder.c_str()), 0);
        start_corvane({}, false, {path});
        ASSERT_EQ(chdir(here), 0);
        if (slowDisplay)
            for (int i = 0; i < 4; ++i) key("minus");
        for (Process* tap : taps) {
            ASSERT_TRUE(tap->wait_exit(60)) << "jack_tap did not finish";
            ASSERT_TRUE(tap->exited_normally() && tap->exit_code() == 0) << tap->describe_status();
        }
        // The tap links itself while the program may already play the lead
        // of silence: from the first sound on, every sample bit for bit, and
        // silence before and after.
        const size_t lead = static_cast<size_t>(kLead * rate);
        for (int c = 0; c < ports; ++c) {
            SCOPED_TRACE("port " + std::to_string(c));
            const std::vector<float> r = read_floats(log("rec" + std::to_string(c) + ".f32"));
            const std::vector<float> sound = channel_of(file, channels, std::min(c, channels - 1), lead);
            const long at = exact_offset(r, sound);
            ASSERT_GE(at, 0) << "the output does not carry the file's samples bit for bit";
            for (long i = 0; i < at; ++i) ASSERT_EQ(r[static_cast<size_t>(i)], 0.0f) << "before the sound, at " << i;
            for (size_t i = static_cast<size_t>(at) + sound.size(); i < r.size(); ++i)
                ASSERT_EQ(r[i], 0.0f) << "after the end, at " << i;
        }
        EXPECT_EQ(corvane_stderr().find("plays without sound"), std::string::npos) << corvane_stderr();

        // At the end the picture holds the last frame; its save is the last
        // frame's rows.
        key("s");
        ASSERT_TRUE(wait_until([&] { return corvane_stderr().find("saved the picture to ") != std::string::npos; }, 20))
            << corvane_stderr();
        const std::string savedLine = line_after(corvane_stderr(), "corvane: saved frame ");
        const size_t to = savedLine.find(" to ");
        ASSERT_NE(to, std::string::npos) << corvane_stderr();
        const long frame = std::stol(savedLine.substr(0, to));
        const long last = static_cast<long>((frames + kBlock - 1) / kBlock) - 1;
        EXPECT_EQ(frame, last) << "the picture does not hold the file's last frame";
        const std::vector<std::string> saved = lines_of(read_file(folder + "/" + savedLine.substr(to + 4)));
        ASSERT_TRUE(
            run_client("analyse", {CORVANE_ANALYSE_BINARY, "--hop", "2048", "-o", tmp("analysed.csv"), path}, 60));
        const std::vector<std::string> analysed = lines_of(read_file(tmp("analysed.csv")));
        ASSERT_EQ(saved.size(), 1u + channels) << "the header and a row per channel";
        ASSERT_EQ(analysed.size(), 1u + channels * static_cast<size_t>(last + 1));
        EXPECT_EQ(saved[0], analysed[0]);
        for (int c = 0; c < channels; ++c)
            EXPECT_EQ(saved[1 + c], analysed[1 + channels * static_cast<size_t>(last) + c]) << "channel " << c;
    }
};

TEST_F(Recording, MonoAt44100PlaysBitExactAndHoldsItsLastFrame) {
    ASSERT_NO_FATAL_FAILURE(play_and_check(44100, 1, false));
}

TEST_F(Recording, StereoAt48000OnA48kHzServerPlaysBothChannelsBitExactWithASlowDisplay) {
    ASSERT_NO_FATAL_FAILURE(play_and_check(48000, 2, true));
}

// The program with no display and no audio server: a refused file must end
// it before it needs either.
TEST_F(Recording, RefusesWhatCorvaneAnalyseRefusesWithItsMessageAndNoWindow) {
    if (std::string(CORVANE_ANALYSE_BINARY).empty())
        FAIL() << "corvane-analyse is not built (CORVANE_FILE_TOOLS=OFF): this test compares the program with it";
    const std::string folder = tmp("folder.wav");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    std::ofstream(tmp("notes.wav")) << "not a sound file\n";
    write_float_wav(tmp("44000.wav"), std::vector<float>(4096, 0.1f), 44000, 1);
    write_float_wav(tmp("three.wav"), std::vector<float>(3 * 4096, 0.1f), 44100, 3);
    struct Case {
        const char* name;
        std::string path;
    };
    for (const Case& c :
         {Case{"missing", tmp("missing.wav")}, Case{"a folder", folder}, Case{"not audio", tmp("notes.wav")},
          Case{"a rate the model lacks", tmp("44000.wav")}, Case{"three channels", tmp("three.wav")}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(!run_client("analyse", {CORVANE_ANALYSE_BINARY, "--hop", "2048", c.path}));
        const std::string analyseErr = read_file(log("analyse.err"));
        const std::string prefix = "corvane-analyse: ";
        ASSERT_EQ(analyseErr.substr(0, prefix.size()), prefix) << analyseErr;
        Process& p = start_client("corvane", {Paths::corvane(), c.path});
        ASSERT_TRUE(p.wait_exit(20)) << "the program runs on a file it should refuse";
        EXPECT_TRUE(p.exited_normally() && p.exit_code() == 1) << p.describe_status();
        EXPECT_EQ(read_file(log("corvane.err")), "corvane: " + analyseErr.substr(prefix.size()));
        EXPECT_EQ(read_file(log("corvane.out")), "");
        std::remove(log("corvane.err").c_str());
        std::remove(log("corvane.out").c_str());
        std::remove(log("analyse.err").c_str());
    }
}

TEST_F(Recording, WithoutAudioDrawsAtTheFilesPaceSaysSoOnceAndQuits) {
    write_float_wav(tmp("take.wav"), recording(44100, 1, 0.1, 12.0), 44100, 1);
    ASSERT_NO_FATAL_FAILURE(start_xvfb());
    ASSERT_NO_FATAL_FAILURE(start_corvane({}, false, {"--no-audio", tmp("take.wav")}));
    ASSERT_TRUE(wait_frames(20, 30)) << "no frames drawn: " << corvane_stderr();
    // One frame per block of the file: 44100 / 2048 = 21.5 a second, never
    // more (the clock paces the file); a sanitizer build on a busy machine
    // may draw fewer, skipping blocks, but the picture keeps moving.
    const double rate = frames_per_second("no audio", 3.0);
    EXPECT_GE(rate, 10.0);
    EXPECT_LE(rate, 25.0);
    const Image img = shot("no-audio");
    EXPECT_GT(img.count(is_green), 2000u) << "no spectra drawn";
    const std::string err = corvane_stderr();
    const std::string line = "corvane: --no-audio: " + tmp("take.wav") + " plays without sound, paced by the clock.\n";
    const size_t at = err.find(line);
    EXPECT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.find("plays without sound", at + line.size()), std::string::npos) << "said more than once";
    key("q");
    ASSERT_TRUE(corvane_->wait_exit(10)) << "q did not end the program\n" << corvane_->thread_stacks();
    EXPECT_TRUE(corvane_->exited_normally() && corvane_->exit_code() == 1) << corvane_->describe_status();
}

// The samples of s that are not 0.0 (the test recordings' sound has none).
std::vector<float> sounding(const std::vector<float>& s) {
    std::vector<float> out;
    for (float x : s)
        if (x != 0.0f) out.push_back(x);
    return out;
}

TEST_F(Recording, PauseStopsTheSoundWithoutLosingASampleAndTheLoopPlaysItAgain) {
    constexpr int kRate = 44100;
    // The sound starts in the file's second block.
    const std::vector<float> file = recording(kRate, 1, 0.05, 2.5);
    const std::string path = tmp("take.wav");
    write_float_wav(path, file, kRate, 1);
    ASSERT_NO_FATAL_FAILURE(start_xvfb());
    ASSERT_NO_FATAL_FAILURE(start_jackd(kBlock, kRate));
    Process& tap = start_tap({"-i", "RtApiJack:outport 0", "-r", log("rec.f32"), "-t", std::to_string(9 * kRate), "-T",
                              "60", "silence:0.01"});
    start_corvane({}, false, {path});
    sleep_s(1.2);
    key("space");
    sleep_s(1.0);
    key("space");
    key("o");
    ASSERT_TRUE(tap.wait_exit(60)) << "jack_tap did not finish";
    ASSERT_TRUE(tap.exited_normally() && tap.exit_code() == 0) << tap.describe_status();

    // The sound once, in order (the tap may link after its first samples),
    // then again from its very first sample: nothing lost, nothing twice,
    // nothing else but silence.
    const std::vector<float> rec = read_floats(log("rec.f32"));
    const std::vector<float> sound = sounding(file);
    const std::vector<float> heard = sounding(rec);
    auto again_at = [&](size_t j) {
        for (size_t i = 0; i < 64; ++i)
            if (j + i >= heard.size() || bits(heard[j + i]) != bits(sound[i])) return false;
        return true;
    };
    size_t loop = 1;
    while (loop < heard.size() && !again_at(loop)) ++loop;
    ASSERT_LT(loop, heard.size()) << "the loop did not play the file again from its start";
    ASSERT_LE(loop, sound.size());
    ASSERT_GT(loop, sound.size() / 2) << "the first play is missing";
    ASSERT_GT(heard.size() - loop, static_cast<size_t>(kRate / 2)) << "the loop stopped";
    const size_t missed = sound.size() - loop;
    for (size_t i = 0; i < heard.size(); ++i)
        ASSERT_EQ(bits(heard[i]), bits(i < loop ? sound[missed + i] : sound[(i - loop) % sound.size()]))
            << "sample " << i << " of the sound heard";
    // The pause: a second of silence inside the first play.
    size_t first = 0, count = 0, longest = 0, run = 0;
    while (first < rec.size() && rec[first] == 0.0f) ++first;
    for (size_t i = first; i < rec.size() && count < loop; ++i) {
        if (rec[i] != 0.0f) {
            ++count;
            run = 0;
        } else {
            longest = std::max(longest, ++run);
        }
    }
    EXPECT_GT(longest, static_cast<size_t>(0.8 * kRate)) << "no pause in the sound";
    // No gap at a wrap: the file's last sample is followed by its first (the
    // silent lead included), pass after pass, bit for bit. The first whole
    // pass heard is the second one: the pause broke the first.
    const long again = exact_offset(rec, file);
    ASSERT_GE(again, 64) << "the file was never heard whole from its first sample";
    for (size_t i = 0; i < 64; ++i)
        ASSERT_EQ(bits(rec[static_cast<size_t>(again) - 64 + i]), bits(file[file.size() - 64 + i]))
            << "the file's last samples do not come right before the wrap";
    ASSERT_GT(rec.size() - static_cast<size_t>(again), file.size() + kBlock) << "the second wrap was not recorded";
    for (size_t i = static_cast<size_t>(again); i < rec.size(); ++i)
        ASSERT_EQ(bits(rec[i]), bits(file[(i - static_cast<size_t>(again)) % file.size()]))
            << "sample " << i - static_cast<size_t>(again) << " after the first wrap";
    EXPECT_EQ(corvane_stderr().find("plays without sound"), std::string::npos) << corvane_stderr();
}

// Paused, Home shows the first frame; Space then plays from the file's very
// first sample, its attack included: the blocks of the frame shown are
// heard, not skipped.
TEST_F(Recording, ResumeAfterAPausedSeekPlaysFromTheFirstSampleOfTheFrameShown) {
    constexpr int kRate = 44100;
    const std::vector<float> file = recording(kRate, 1, 0.05, 2.5);
    const std::string path = tmp("take.wav");
    write_float_wav(path, file, kRate, 1);
    ASSERT_NO_FATAL_FAILURE(start_xvfb());
    ASSERT_NO_FATAL_FAILURE(start_jackd(kBlock, kRate));
    Process& tap = start_tap({"-i", "RtApiJack:outport 0", "-r", log("rec.f32"), "-t", std::to_string(5 * kRate), "-T",
                              "60", "silence:0.01"});
    start_corvane({}, false, {path});
    sleep_s(1.2);
    key("space");
    key("Home");
    sleep_s(0.5);
    key("space");
    ASSERT_TRUE(tap.wait_exit(60)) << "jack_tap did not finish";
    ASSERT_TRUE(tap.exited_normally() && tap.exit_code() == 0) << tap.describe_status();

    // What was heard after the pause's silence is the file from its start,
    // sample for sample.
    const std::vector<float> rec = read_floats(log("rec.f32"));
    size_t i = 0;
    while (i < rec.size() && rec[i] == 0.0f) ++i;  // before the sound
    while (i < rec.size() && rec[i] != 0.0f) ++i;  // the first play
    size_t silence = 0;
    for (; i < rec.size() && rec[i] == 0.0f; ++i) ++silence;  // the pause
    ASSERT_GT(silence, static_cast<size_t>(kRate / 4)) << "no pause in the sound";
    size_t lead = 0;
    while (file[lead] == 0.0f) ++lead;
    ASSERT_GE(rec.size() - i, file.size() - lead) << "the second play was cut short";
    for (size_t k = 0; k < file.size() - lead; ++k)
        ASSERT_EQ(bits(rec[i + k]), bits(file[lead + k])) << "sample " << lead + k << " of the file";
}

// --start TIME: the sound starts with the first sample of the frame that
// holds TIME, bit for bit, and nothing of the file before it is heard; a
// time that is not one, or one at the end, is refused.
TEST_F(Recording, StartPlaysFromTheFrameThatHoldsTheTimeAndRefusesATimeItCannot) {
    constexpr int kRate = 44100;
    const std::vector<float> file = recording(kRate, 1, 0.0, 4.0);
    const std::string path = tmp("take.wav");
    write_float_wav(path, file, kRate, 1);
    struct Refusal {
        const char* time;
        int status;
        std::string err;
    };
    for (const Refusal& r :
         {Refusal{
              "1:75", 2,
              "corvane: --start '1:75': the time is seconds (90, 90.5), m:ss (1:30, 1:30.5) or h:mm:ss (1:02:03)\n"},
          Refusal{"0:04", 1, "corvane: --start 0:04: past the end of " + path + " (4.00 s)\n"}}) {
        SCOPED_TRACE(r.time);
        Process& p = start_client("refused", {Paths::corvane(), "--start", r.time, path});
        ASSERT_TRUE(p.wait_exit(20)) << "the program runs with a start it should refuse";
        EXPECT_TRUE(p.exited_normally() && p.exit_code() == r.status) << p.describe_status();
        EXPECT_EQ(read_file(log("refused.err")), r.err);
        std::remove(log("refused.err").c_str());
    }

    ASSERT_NO_FATAL_FAILURE(start_xvfb());
    ASSERT_NO_FATAL_FAILURE(start_jackd(kBlock, kRate));
    Process& tap = start_tap({"-i", "RtApiJack:outport 0", "-r", log("rec.f32"), "-t", std::to_string(5 * kRate), "-T",
                              "60", "silence:0.01"});
    start_corvane({}, false, {"--start", "0:01.3", path});
    ASSERT_TRUE(tap.wait_exit(60)) << "jack_tap did not finish";
    ASSERT_TRUE(tap.exited_normally() && tap.exit_code() == 0) << tap.describe_status();
    // 1.3 s is sample 57330, in frame 27, which starts at sample 55296.
    const std::vector<float> rec = read_floats(log("rec.f32"));
    const std::vector<float> from(file.begin() + 27 * kBlock, file.end());
    const long at = exact_offset(rec, from);
    ASSERT_GE(at, 0) << "the output does not carry the file from frame 27 on, bit for bit";
    for (long i = 0; i < at; ++i) ASSERT_EQ(rec[static_cast<size_t>(i)], 0.0f) << "before the start, at " << i;
    for (size_t i = static_cast<size_t>(at) + from.size(); i < rec.size(); ++i)
        ASSERT_EQ(rec[i], 0.0f) << "after the end, at " << i;
}

TEST_F(Recording, PausedStepsAndSeeksShowTheFramesOfCorvaneAnalyse) {
    if (std::string(CORVANE_ANALYSE_BINARY).empty())
        FAIL() << "corvane-analyse is not built (CORVANE_FILE_TOOLS=OFF): this test compares the program with it";
    // 25 s of stereo at 48 kHz: 586 frames; checkpoints and seeks lie 234
    // frames (10 s) apart. Clicks every 0.7 s keep the block types moving.
    constexpr int kRate = 48000, kChannels = 2;
    std::vector<float> file = recording(kRate, kChannels, 0.1, 25.0);
    for (size_t i = 3000; i < file.size() / kChannels; i += 33600) file[i * kChannels] = 0.99f;
    const std::string path = tmp("take.wav");
    write_float_wav(path, file, kRate, kChannels);
    ASSERT_TRUE(run_client("analyse", {CORVANE_ANALYSE_BINARY, "--hop", "2048", "-o", tmp("analysed.csv"), path}, 60));
    std::vector<std::string> analysed = lines_of(read_file(tmp("analysed.csv")));
    ASSERT_EQ(analysed.size(), 1u + kChannels * 586u);
    const std::string folder = tmp("saves");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << std::strerror(errno);

    ASSERT_NO_FATAL_FAILURE(start_xvfb());
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    start_corvane({}, false, {"--no-audio", path});
    ASSERT_EQ(chdir(here), 0);
    ASSERT_TRUE(wait_frames(10, 30)) << "no frames drawn: " << corvane_stderr();

    int saves = 0;
    // Saves the frame shown and checks it against its rows; returns its index.
    auto save_and_check = [&](const std::string& what) -> long {
        SCOPED_TRACE(what);
        key("s");
        ++saves;
        const std::string mark = "saved the picture to ";
        auto count = [&] {
            size_t n = 0;
            for (size_t at = corvane_stderr().find(mark); at != std::string::npos;
                 at = corvane_stderr().find(mark, at + 1))
                ++n;
            return n;
        };
        EXPECT_TRUE(wait_until([&] { return count() >= static_cast<size_t>(saves); }, 20)) << corvane_stderr();
        const std::string err = corvane_stderr();
        size_t at = 0;
        for (int i = 0; i < saves; ++i) at = err.find("corvane: saved frame ", i == 0 ? 0 : at + 1);
        if (at == std::string::npos) {
            ADD_FAILURE() << err;
            return -1;
        }
        const std::string line = err.substr(at + 21, err.find('\n', at) - at - 21);
        const size_t to = line.find(" to ");
        const long frame = std::stol(line.substr(0, to));
        const std::vector<std::string> saved = lines_of(read_file(folder + "/" + line.substr(to + 4)));
        EXPECT_EQ(saved.size(), 1u + kChannels);
        if (saved.size() != 1u + kChannels || frame < 0 || frame >= 586) return frame;
        EXPECT_EQ(saved[0], analysed[0]);
        for (int c = 0; c < kChannels; ++c)
            EXPECT_EQ(saved[1 + c], analysed[1 + kChannels * static_cast<size_t>(frame) + c])
                << "frame " << frame << " channel " << c;
        return frame;
    };

    key("space");
    const long paused = save_and_check("paused");
    sleep_s(0.5);
    EXPECT_EQ(save_and_check("still paused"), paused) << "the picture moved while paused";
    shot("paused");
    key("greater");
    key("greater");
    key("less");
    EXPECT_EQ(save_and_check("two steps forward, one back"), paused + 1);
    // Forward by 10 s twice from the model as it stands, then back by 10 s:
    // from the checkpoint before it.
    key("g");
    key("g");
    EXPECT_EQ(save_and_check("10 s on, twice"), paused + 1 + 2 * 234);
    key("b");
    key("less");
    EXPECT_EQ(save_and_check("10 s back and a step back"), paused + 234);
    key("Home");
    EXPECT_EQ(save_and_check("to the start"), 0);
    // A tenth of the file is 59 frames (586 / 10, rounded).
    key("j");
    EXPECT_EQ(save_and_check("a tenth on"), 59);
    key("j");
    key("j");
    key("h");
    EXPECT_EQ(save_and_check("two tenths on and one back"), 118);
    key("g");
    key("g");
    key("g");
    EXPECT_EQ(save_and_check("past the end: the last frame"), 585);
    // Played on from a seek, the frames still are the file's.
    key("b");
    key("space");
    sleep_s(1.0);
    key("space");
    const long played = save_and_check("played on after a seek back");
    EXPECT_GT(played, 585 - 234);
    // Paused on the last frame, one press of Space plays from the start.
    key("g");
    key("g");
    key("g");
    EXPECT_EQ(save_and_check("the last frame again"), 585);
    key("space");
    sleep_s(0.5);
    key("space");
    const long replayed = save_and_check("one press at the last frame plays from the start");
    EXPECT_LT(replayed, 100);
    // After a window key a step recomputes the model from the file's start
    // under the new window: the frame is corvane-analyse --window blackman's.
    ASSERT_TRUE(run_client(
        "analyse", {CORVANE_ANALYSE_BINARY, "--hop", "2048", "--window", "blackman", "-o", tmp("blackman.csv"), path},
        60));
    analysed = lines_of(read_file(tmp("blackman.csv")));
    ASSERT_EQ(analysed.size(), 1u + kChannels * 586u);
    key("k");
    key("j");
    key("j");
    key("j");
    key("greater");
    EXPECT_EQ(save_and_check("Blackman, three tenths and a step on"), replayed + 3 * 59 + 1);
    key("q");
    ASSERT_TRUE(corvane_->wait_exit(10)) << "q did not end the program\n" << corvane_->thread_stacks();
}

// The number of times `what` stands in `text`.
size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST_F(Recording, AFileReplacedUnderItStepsAndSavesTheFileOpenedAndSaysSoOnce) {
    if (std::string(CORVANE_ANALYSE_BINARY).empty())
        FAIL() << "corvane-analyse is not built (CORVANE_FILE_TOOLS=OFF): this test compares the program with it";
    const std::string path = tmp("take.wav");
    write_float_wav(path, recording(44100, 1, 0.1, 25.0), 44100, 1);
    ASSERT_TRUE(run_client("analyse", {CORVANE_ANALYSE_BINARY, "--hop", "2048", "-o", tmp("analysed.csv"), path}, 60));
    const std::vector<std::string> analysed = lines_of(read_file(tmp("analysed.csv")));
    const std::string folder = tmp("saves");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << std::strerror(errno);

    ASSERT_NO_FATAL_FAILURE(start_xvfb());
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    start_corvane({}, false, {"--no-audio", path});
    ASSERT_EQ(chdir(here), 0);
    ASSERT_TRUE(wait_frames(10, 30)) << "no frames drawn: " << corvane_stderr();
    key("space");
    // Another recording, at another rate, moved into the file's place.
    std::vector<float> other = recording(48000, 1, 0.0, 30.0);
    for (float& x : other) x = -0.5f * x;
    write_float_wav(tmp("other.wav"), other, 48000, 1);
    ASSERT_EQ(std::rename(tmp("other.wav").c_str(), path.c_str()), 0) << std::strerror(errno);

    size_t saves = 0;
    auto save_and_check = [&](const std::string& what) {
        SCOPED_TRACE(what);
        key("s");
        ++saves;
        ASSERT_TRUE(wait_until([&] { return count_of(corvane_stderr(), "saved the picture to ") >= saves; }, 20))
            << corvane_stderr();
        const std::string err = corvane_stderr();
        size_t at = 0;
        for (size_t i = 0; i < saves; ++i) at = err.find("corvane: saved frame ", i == 0 ? 0 : at + 1);
        const std::string line = err.substr(at + 21, err.find('\n', at) - at - 21);
        const size_t to = line.find(" to ");
        const size_t frame = std::stoul(line.substr(0, to));
        const std::vector<std::string> saved = lines_of(read_file(folder + "/" + line.substr(to + 4)));
        ASSERT_EQ(saved.size(), 2u);
        ASSERT_LT(frame + 1, analysed.size());
        EXPECT_EQ(saved[0], analysed[0]);
        EXPECT_EQ(saved[1], analysed[1 + frame]) << "frame " << frame << " is not the file opened's";
    };
    key("greater");
    key("g");
    ASSERT_NO_FATAL_FAILURE(save_and_check("a step and 10 s on"));
    key("b");
    key("less");
    key("Home");
    key("g");
    ASSERT_NO_FATAL_FAILURE(save_and_check("back, to the start and 10 s on"));
    const std::string notice = "corvane: " + path +
                               ": another file now has this name; corvane holds the file it opened and goes on with "
                               "it: the sound, steps, seeks and saves are still that file's, not the new one's\n";
    EXPECT_EQ(count_of(corvane_stderr(), notice), 1u) << corvane_stderr();
    EXPECT_EQ(count_of(corvane_stderr(), path + ":"), 1u) << "something else said of the file: " << corvane_stderr();
    shot("replaced");
    key("q");
    ASSERT_TRUE(corvane_->wait_exit(10)) << "q did not end the program\n" << corvane_->thread_stacks();
}

}  // namespace
}  // namespace e2e
