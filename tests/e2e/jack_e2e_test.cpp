// End to end on JACK: the real program under Xvfb with a JACK dummy server.
// Guards the program's links (system:capture_1 in, system:playback_1 out,
// never output to input), the sample-exact pass-through and its delay, the
// live waterfall on screen, the keys' effect on the picture, freezing, `q` and
// its closing of the stream, the refusal of a server period other than 2048,
// and a rate check that stays quiet at the right rate.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

constexpr int kPeriod = 2048;

// Rows of the window by their green pixels: a row crossed by a strip's flat
// part holds 100 or more (the farthest strip is about 230 pixels wide), a row
// that only the peaks of the spectra reach holds fewer.
struct GreenRows {
    int strips = 0;
    int peaks = 0;
};
GreenRows green_rows(const Image& img) {
    GreenRows g;
    for (int y = 0; y < img.h; ++y) {
        size_t n = img.count(is_green, 0, y, img.w, y + 1);
        if (n >= 100)
            ++g.strips;
        else if (n > 0)
            ++g.peaks;
    }
    return g;
}

// Distinct shades of green: each layer of the waterfall has its own,
// (0.5 a, a, 0.5 a) with a falling with age.
size_t green_shades(const Image& img) {
    std::set<int> shades;
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x)
            if (is_green(img.at(x, y))) shades.insert(img.at(x, y)[1]);
    return shades.size();
}

bool is_dim_green(const uint8_t* p) { return is_green(p) && p[1] < 240; }

// The status row (labels at scene y -1.6 and -1.8) lies below this row; the
// comparisons above it see the scene alone.
constexpr int kStatusTop = 520;

size_t scene_difference(const Image& a, const Image& b) {
    Image ta = a, tb = b;
    ta.h = tb.h = std::min({a.h, b.h, kStatusTop});
    ta.rgb.resize(static_cast<size_t>(ta.w) * ta.h * 3);
    tb.rgb.resize(static_cast<size_t>(tb.w) * tb.h * 3);
    return ta.differing_pixels(tb);
}

class JackLive : public Session {
protected:
    void start_all(int period = kPeriod) {
        ASSERT_NO_FATAL_FAILURE(start_xvfb());
        ASSERT_NO_FATAL_FAILURE(start_jackd(period));
        ASSERT_NO_FATAL_FAILURE(start_corvane());
    }
    void wait_running() {
        ASSERT_TRUE(wait_jack_port("RtApiJack:inport 0", 30) && wait_jack_port("RtApiJack:outport 0", 30))
            << "the program registered no JACK ports";
        ASSERT_TRUE(wait_frames(5, 30)) << "no frames drawn";
        // The first capture and playback ports, as RtAudio links them on
        // jackd, and never the program's output to its input.
        EXPECT_TRUE(wait_program_links("system:capture_1", "system:playback_1", 10))
            << "the program is not linked to system:capture_1 and system:playback_1 alone";
        EXPECT_EQ(jack_links()["RtApiJack:outport 0"].count("RtApiJack:inport 0"), 0u) << "output linked to input";
    }
};

TEST_F(JackLive, PassesTheSignalBitExactOnePeriodLateAndDrawsTheWaterfall) {
    ASSERT_NO_FATAL_FAILURE(start_all());
    ASSERT_NO_FATAL_FAILURE(wait_running());

    // Noise, a tone, a square wave, clicks and values near the smallest
    // normal floats: any gain, mix, resampling or lossy conversion shows.
    const std::string rec = log("rec.f32"), sig = log("sig.f32");
    Process& tap =
        start_tap({"-o", "RtApiJack:inport 0", "-i", "RtApiJack:outport 0", "-r", rec, "-w", sig, "noise:0.8:0.5:11",
                   "sine:0.6:1000:0.3", "square:0.4:441:0.25", "clicks:0.5:0.1:0.9", "noise:0.3:1e-30:5"});
    ASSERT_TRUE(tap.wait_exit(40)) << "jack_tap did not finish";
    ASSERT_TRUE(tap.exited_normally() && tap.exit_code() == 0)
        << tap.describe_status() << ": " << read_file(log("tap1.err"));

    std::vector<float> s = read_floats(sig), r = read_floats(rec);
    ASSERT_GT(s.size(), 100000u);
    ASSERT_EQ(r.size(), s.size() + 4 * kPeriod);
    // RtAudio's JACK backend calls the program with the input of the cycle
    // before (it reads the ports after the callback), so the program's output
    // is its input one period late; JACK itself adds nothing on this graph.
    long delay = exact_offset(r, s);
    EXPECT_EQ(delay, kPeriod) << "recording does not hold the signal bit for bit at one period's delay";
    // Before the signal arrives and after it ends the program passes on the
    // tap's silence.
    std::vector<float> zeros(3 * kPeriod, 0.0f);
    EXPECT_EQ(std::memcmp(r.data(), zeros.data(), kPeriod * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(&r[kPeriod + s.size()], zeros.data(), 3 * kPeriod * sizeof(float)), 0);

    // A melody with clicks: the spectrum is held inside the view at any level.
    play({"demo:4:0.1"});
    ASSERT_TRUE(wait_frames(60, 30));
    Image img = shot("waterfall");
    ASSERT_EQ(img.w, 800);
    ASSERT_EQ(img.h, 600);
    // 47 visible strips (the newest, farthest back, is black); at the back
    // neighbours share a row.
    GreenRows rows = green_rows(img);
    EXPECT_GE(rows.strips, 40) << "the strips do not step back in depth";
    EXPECT_GE(green_shades(img), 40u) << "the strips do not fade towards the back";
    EXPECT_GE(rows.peaks, 30) << "no spectral peaks above the strips";
    double rate = frames_per_second("jackd", 3.0);
    EXPECT_GE(rate, 15.0);
    EXPECT_LE(rate, 28.0);
    EXPECT_TRUE(let_rate_check_judge()) << corvane_->describe_status();
}

TEST_F(JackLive, KeysChangeThePictureFreezeHoldsItAndQQuits) {
    ASSERT_NO_FATAL_FAILURE(start_all());
    ASSERT_NO_FATAL_FAILURE(wait_running());
    play({"noise:1:0.1:3"});
    ASSERT_TRUE(wait_frames(50, 30));

    Image live1 = shot("live1");
    ASSERT_TRUE(wait_frames(15, 10));
    Image live2 = shot("live2");
    EXPECT_GT(scene_difference(live1, live2), 1000u) << "the live picture does not follow the noise";

    // Frozen: the same picture frame after frame, while the noise goes on.
    key("f");
    ASSERT_TRUE(wait_frames(3, 10));
    Image frozen = shot("frozen");
    sleep_s(1.0);
    ASSERT_TRUE(wait_frames(3, 10));
    Image frozenLater = shot("frozen-later");
    EXPECT_EQ(frozen.differing_pixels(frozenLater), 0u) << "the frozen picture changed";

    // Each key changes the frozen picture; its opposite restores it exactly.
    struct Toggle {
        const char* there;
        const char* back;
        const char* name;
    };
    for (const Toggle& t : {Toggle{"w", "w", "single"}, Toggle{"l", "l", "log-axis"},
                            Toggle{"Left", "Right", "rotated"}, Toggle{"Up", "Down", "raised"}}) {
        SCOPED_TRACE(t.name);
        key(t.there);
        ASSERT_TRUE(wait_frames(3, 10));
        Image changed = shot(t.name);
        EXPECT_GT(scene_difference(frozen, changed), 1000u);
        if (std::strcmp(t.name, "single") == 0) {
            // One strip in full green: no dimmed layers.
            EXPECT_LT(changed.count(is_dim_green), frozen.count(is_dim_green) / 10);
            EXPECT_GT(changed.count(is_green), 300u);
        }
        key(t.back);
        ASSERT_TRUE(wait_frames(3, 10));
        Image restored = shot(std::string(t.name) + "-back");
        EXPECT_EQ(frozen.differing_pixels(restored), 0u);
    }

    key("f");
    ASSERT_TRUE(wait_frames(5, 10));
    EXPECT_GT(scene_difference(frozen, shot("thawed")), 1000u) << "the picture stayed frozen";

    key("q");
    ASSERT_TRUE(corvane_->wait_exit(10)) << "q did not end the program\n" << corvane_->thread_stacks();
    EXPECT_TRUE(corvane_->exited_normally() && corvane_->exit_code() == 1) << corvane_->describe_status();
}

// A window the user cannot see draws nothing, and must not spin instead:
// unmapped, it costs no more than mapped (it once took a whole core), and
// it draws again once mapped.
TEST_F(JackLive, AHiddenWindowCostsNoMoreThanAVisibleOne) {
    ASSERT_NO_FATAL_FAILURE(start_all());
    ASSERT_NO_FATAL_FAILURE(wait_running());
    auto cores_over = [this](double seconds) {
        const double c0 = cpu_seconds(corvane_->pid()), t0 = now_s();
        sleep_s(seconds);
        return (cpu_seconds(corvane_->pid()) - c0) / (now_s() - t0);
    };
    auto window = [this](const char* action) {
        return run_client(std::string("xdotool-") + action,
                          {"env", "DISPLAY=" + display_, "xdotool", "search", "--name", "^Corvane$", action, "%@"});
    };
    const double visible = cores_over(3.0);
    ASSERT_TRUE(window("windowunmap"));
    sleep_s(0.5);
    const uint64_t hiddenFrames = frames();
    const double hidden = cores_over(3.0);
    std::printf("cores: %.3f visible, %.3f hidden\n", visible, hidden);
    RecordProperty("cores_visible", std::to_string(visible));
    RecordProperty("cores_hidden", std::to_string(hidden));
    EXPECT_LE(frames() - hiddenFrames, 2u) << "an unmapped window drew";
    EXPECT_LT(hidden, 0.5);
    EXPECT_LE(hidden, visible * 1.2 + 0.02);
    ASSERT_TRUE(window("windowmap"));
    EXPECT_TRUE(wait_frames(10, 10)) << "no frames after the window was mapped again";
}

// q leaves through the program's shutdown: the stream is closed, so the
// client asks the server to deactivate it, rather than dying under it.
TEST_F(JackLive, QClosesTheStreamBeforeTheProgramEnds) {
    ASSERT_NO_FATAL_FAILURE(start_xvfb());
    ASSERT_NO_FATAL_FAILURE(start_jackd(kPeriod, 44100, true));
    ASSERT_NO_FATAL_FAILURE(start_corvane());
    ASSERT_NO_FATAL_FAILURE(wait_running());
    key("q");
    ASSERT_TRUE(corvane_->wait_exit(10)) << "q did not end the program\n" << corvane_->thread_stacks();
    EXPECT_TRUE(corvane_->exited_normally() && corvane_->exit_code() == 1) << corvane_->describe_status();
    const std::string server = read_file(log("jackd.out")) + read_file(log("jackd.err"));
    EXPECT_NE(server.find("JackRequest::DeactivateClient"), std::string::npos) << "the stream was not closed";
    EXPECT_EQ(server.find("JackEngine::ClientKill"), std::string::npos) << "the client died with its stream open";
}

TEST_F(JackLive, RefusesAServerPeriodOf1024NamingBothSizes) {
    ASSERT_NO_FATAL_FAILURE(start_all(1024));
    ASSERT_TRUE(corvane_->wait_exit(30)) << "the program runs at a period of 1024";
    EXPECT_TRUE(corvane_->exited_normally() && corvane_->exit_code() == 1) << corvane_->describe_status();
    std::string err = corvane_stderr();
    size_t helpEnd = err.find(" [page down key] : going away");
    ASSERT_NE(helpEnd, std::string::npos) << err;
    std::string after = err.substr(helpEnd);
    bool named = false;
    size_t pos = 0;
    while (pos < after.size()) {
        size_t eol = after.find('\n', pos);
        std::string line = after.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
        if (line.find("1024") != std::string::npos && line.find("2048") != std::string::npos) named = true;
        if (eol == std::string::npos) break;
        pos = eol + 1;
    }
    EXPECT_TRUE(named) << "no line names the granted 1024 and the needed 2048:\n" << after;
}

}  // namespace
}  // namespace e2e
