// Guards the status row's texts: each label for a table of settings, the gain
// in dB rounded half away from zero, and the frame-rate estimate, including
// a 0 ms interval, which shows the previous estimate instead of dividing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "view/status.h"

namespace {

// One key press of `1` (up) or `2` (down) from 50, applied `steps` times: the
// product or quotient in double, stored as float.
float gain_after(int steps) {
    const double factor = std::pow(10.0, 0.05);
    float gain = 50.0f;
    for (int i = 0; i < steps; ++i) gain = static_cast<float>(gain * factor);
    for (int i = 0; i > steps; --i) gain = static_cast<float>(gain / factor);
    return gain;
}

StatusState defaults() { return StatusState{0.5f, 50.0f, false, kWindowHann, false, true, 21, 123.456f}; }

std::string label(int n, const StatusState& s) {
    char out[kStatusTextSize];
    const bool shown = status_label(n, s, out);
    EXPECT_EQ(shown, out[0] != '\0') << "label " << n;
    return shown ? std::string(out) : std::string("<absent>");
}

TEST(StatusLabels, DefaultsShowEveryLabel) {
    const StatusState s = defaults();
    EXPECT_EQ(label(1, s), "BW: 11 kHz");
    EXPECT_EQ(label(2, s), "Estimated FPS: 21 fps");
    EXPECT_EQ(label(3, s), "Gain boost:  0 dB");
    EXPECT_EQ(label(4, s), "X-Axis: Linear scale");
    EXPECT_EQ(label(5, s), "Window: Hanning");
    EXPECT_EQ(label(6, s), "PE: 123.46");
    EXPECT_EQ(label(7, s), "scalefactor band");
    EXPECT_EQ(label(0, s), "<absent>");
    EXPECT_EQ(label(8, s), "<absent>");  // one channel: no channel label
    EXPECT_EQ(label(9, s), "<absent>");
}

TEST(StatusLabels, OneSettingChangedFromTheDefaults) {
    struct Case {
        const char* what;
        void (*change)(StatusState&);
        int label;
        const char* text;
    };
    const Case cases[] = {
        {"full bandwidth", [](StatusState& s) { s.bandWidth = 1.0f; }, 1, "BW: 22 kHz"},
        {"bandwidth floor", [](StatusState& s) { s.bandWidth = 4000.0f / 22050.0f; }, 1, "BW: 4 kHz"},
        {"seven [ presses", [](StatusState& s) { s.bandWidth = 0.18253967f; }, 1, "BW: 4 kHz"},
        {"frozen", [](StatusState& s) { s.freeze = true; }, 2, "Estimated FPS:  0 fps"},
        {"fast frames", [](StatusState& s) { s.fps = 1000; }, 2, "Estimated FPS: 1000 fps"},
        {"slow frames", [](StatusState& s) { s.fps = 3; }, 2, "Estimated FPS:  3 fps"},
        {"gain one step down", [](StatusState& s) { s.freqGain = gain_after(-1); }, 3, "Gain boost: -1 dB"},
        {"gain one step up", [](StatusState& s) { s.freqGain = gain_after(1); }, 3, "Gain boost:  1 dB"},
        {"gain ten steps up", [](StatusState& s) { s.freqGain = gain_after(10); }, 3, "Gain boost:  10 dB"},
        {"gain ten steps down", [](StatusState& s) { s.freqGain = gain_after(-10); }, 3, "Gain boost: -10 dB"},
        {"log axis", [](StatusState& s) { s.logAxis = true; }, 4, "X-Axis: Log scale"},
        {"Hamming", [](StatusState& s) { s.windowType = kWindowHamming; }, 5, "Window: Hamming"},
        {"Blackman", [](StatusState& s) { s.windowType = kWindowBlackman; }, 5, "Window: Blackman"},
        {"rectangular", [](StatusState& s) { s.windowType = kWindowRectangular; }, 5, "Window: Rectangular"},
        {"unknown window", [](StatusState& s) { s.windowType = static_cast<WindowType>(4); }, 5, "<absent>"},
        {"small entropy", [](StatusState& s) { s.pe = 5.0f; }, 6, "PE:   5.00"},
        {"overlay off", [](StatusState& s) { s.psycho = false; }, 6, "<absent>"},
        {"overlay off", [](StatusState& s) { s.psycho = false; }, 7, "<absent>"},
        {"overlay off", [](StatusState& s) { s.psycho = false; }, 5, "Window: Hanning"},
        {"frozen", [](StatusState& s) { s.freeze = true; }, 6, "PE: 123.46"},
        {"48 kHz, full bandwidth",
         [](StatusState& s) {
             s.nyquistHz = 24000.0f;
             s.bandWidth = 1.0f;
         },
         1, "BW: 24 kHz"},
        {"96 kHz, half",
         [](StatusState& s) {
             s.nyquistHz = 48000.0f;
             s.bandWidth = 0.5f;
         },
         1, "BW: 24 kHz"},
        {"11.025 kHz, full",
         [](StatusState& s) {
             s.nyquistHz = 5512.5f;
             s.bandWidth = 1.0f;
         },
         1, "BW: 5 kHz"},
        {"8 kHz, full",
         [](StatusState& s) {
             s.nyquistHz = 4000.0f;
             s.bandWidth = 1.0f;
         },
         1, "BW: 4 kHz"},
        {"48 kHz, a hair under 11 kHz after a [",
         [](StatusState& s) {
             s.nyquistHz = 24000.0f;
             s.bandWidth = 0.5f - 1000.0f / 24000.0f;
         },
         1, "BW: 11 kHz"},
        {"stereo, left shown", [](StatusState& s) { s.channels = 2; }, 8, "Channel: left"},
        {"stereo, right shown",
         [](StatusState& s) {
             s.channels = 2;
             s.channelShown = 1;
         },
         8, "Channel: right"},
        {"a mono reference pair, hearing the test", [](StatusState& s) { s.pair = true; }, 8, "Hearing: test"},
        {"a mono reference pair, hearing the reference",
         [](StatusState& s) {
             s.pair = true;
             s.hearingReference = true;
         },
         8, "Hearing: reference"},
        {"a stereo reference pair, right shown, hearing the reference",
         [](StatusState& s) {
             s.pair = true;
             s.hearingReference = true;
             s.channels = 2;
             s.channelShown = 1;
         },
         8, "Channel: right  Hearing: reference"},
        {"live sound", [](StatusState&) {}, 9, "<absent>"},
        {"recording playing",
         [](StatusState& s) {
             s.recording = true;
             s.frame = 265;
             s.frames = 4415;
             s.time = 265 * 2048 / 44100.0;  // 12.3065 s
             s.length = 205.0097;
         },
         9, "Playing 0:12.31 / 3:25.01  frame 265 / 4415"},
        {"recording paused, over an hour, looping",
         [](StatusState& s) {
             s.recording = true;
             s.paused = true;
             s.loops = true;
             s.frame = 77519;
             s.frames = 77520;
             s.time = 3599.9955;
             s.length = 3600.0;
         },
         9, "Paused 1:00:00.00 / 1:00:00.00  frame 77519 / 77520  loop"},
        {"recording at its end, length unknown",
         [](StatusState& s) {
             s.recording = true;
             s.ended = true;
             s.frame = 3;
         },
         9, "End 0:00.00 / ?  frame 3 / ?"},
    };
    for (const Case& c : cases) {
        StatusState s = defaults();
        c.change(s);
        EXPECT_EQ(label(c.label, s), c.text) << c.what;
    }
}

// d within half a dB of an integer rounds to it; the halves of the two signs
// go outwards, so -0.4 dB is 0 and -0.6 dB is -1.
TEST(StatusLabels, GainRoundsHalfAwayFromZero) {
    const struct {
        double db;
        int shown;
    } cases[] = {{0.0, 0}, {0.4, 0}, {0.6, 1}, {-0.4, 0}, {-0.6, -1}, {2.45, 2}, {-2.55, -3}, {-19.7, -20}};
    for (const auto& c : cases) {
        const float gain = static_cast<float>(50.0 * std::pow(10.0, c.db / 20.0));
        EXPECT_EQ(status_gain_db(gain), c.shown) << c.db << " dB";
    }
}

// Picture changes at the times of a pattern of intervals (ms, repeated),
// with frames that drew no new layer in between every `idleMs` (0: none);
// the label's figure once the clock has seen `seconds` of it.
int rate_after(const std::vector<double>& intervals, double seconds, int idleMs = 0) {
    FrameClock clock;
    std::vector<int> changes;
    double t = 1000;  // the program has been up a second
    for (size_t i = 0; t < 1000 + 1000 * seconds; ++i) {
        changes.push_back(static_cast<int>(std::lround(t)));
        t += intervals[i % intervals.size()];
    }
    int fps = -1;
    size_t next = 0;
    for (int now = 1000; now <= 1000 + static_cast<int>(1000 * seconds); ++now) {
        const bool change = next < changes.size() && changes[next] == now;
        if (change) ++next;
        if (change || (idleMs > 0 && now % idleMs == 0)) fps = status_frame_rate(clock, now, change);
    }
    return fps;
}

// The label states how often the picture changes, counted over the last two
// seconds, however the intervals between changes vary; frames that show the
// same picture again do not count. The figure is the true rate rounded; when
// the intervals vary, the window may hold one long interval more or less
// than its share, up to longest / 2000 of the rate besides.
TEST(StatusFrameRate, CountsPictureChangesOverTheLastTwoSeconds) {
    const double block = 1000.0 * 2048 / 44100;  // 46.44 ms: 21.53 blocks a second
    const struct {
        const char* name;
        std::vector<double> intervals;
        int idleMs;
    } cases[] = {
        {"every block", {block}, 0},
        {"every second block", {2 * block}, 0},
        {"every fifth block", {5 * block}, 0},
        // A frame that gave up waiting for its block, then one that did not:
        // 14.36 a second, where one interval alone reads 21 or 10.
        {"one block, then two", {block, 2 * block}, 0},
        {"uneven: 30, 100, 40, 60 ms", {30, 100, 40, 60}, 0},
        // The stopped stream's frames, ten a second, drawing nothing new
        // between changes 8.8 a second.
        {"113.6 ms, with frames between every 10 ms", {113.6}, 10},
        {"48 kHz blocks", {1000.0 * 2048 / 48000}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        double sum = 0, longest = 0;
        for (double i : c.intervals) {
            sum += i;
            longest = std::max(longest, i);
        }
        const double rate = 1000.0 * static_cast<double>(c.intervals.size()) / sum;
        const double within = 0.5 + (c.intervals.size() > 1 ? rate * longest / 2000 : 0.0);
        EXPECT_NEAR(rate_after(c.intervals, 5.0, c.idleMs), rate, within);
    }
}

TEST(StatusFrameRate, ReadsZeroUntilTwoChangesAndAgainOnceThePictureStandsStill) {
    FrameClock clock;
    EXPECT_EQ(status_frame_rate(clock, 0, false), 0);
    EXPECT_EQ(status_frame_rate(clock, 500, true), 0);   // one change: no rate yet
    EXPECT_EQ(status_frame_rate(clock, 546, true), 22);  // 1000 / 46 = 21.7
    EXPECT_EQ(status_frame_rate(clock, 546, true), 43);  // three: 2 * 1000 / 46 = 43.5
    // Frames go on without a change: the rate of the changes still in the
    // window, then none once the newest is two seconds old.
    EXPECT_EQ(status_frame_rate(clock, 2499, false), 43);
    EXPECT_EQ(status_frame_rate(clock, 2500, false), 1000);  // 500 has left: two in one ms
    EXPECT_EQ(status_frame_rate(clock, 2545, false), 1000);
    EXPECT_EQ(status_frame_rate(clock, 2546, false), 0);
}

TEST(StatusFrameRate, FollowsAChangeOfPaceWithinTheWindow) {
    // 21.53 changes a second for 5 s, then 10.77: the old pace has left the
    // window two seconds after the last change at it.
    const double block = 1000.0 * 2048 / 44100;
    FrameClock clock;
    double t = 0;
    int fps = 0;
    for (; t < 5000; t += block) fps = status_frame_rate(clock, static_cast<int>(std::lround(t)), true);
    EXPECT_EQ(fps, 22);
    const double last = t - block;
    for (; t < last + 1000; t += 2 * block) fps = status_frame_rate(clock, static_cast<int>(std::lround(t)), true);
    EXPECT_GT(fps, 12);  // half the window at each pace: about 16
    EXPECT_LT(fps, 20);
    for (; t < last + 4000; t += 2 * block) fps = status_frame_rate(clock, static_cast<int>(std::lround(t)), true);
    EXPECT_EQ(fps, 11);
}

}  // namespace
