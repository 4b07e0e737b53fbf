// Guards the keyboard commands: each key's effect on the shared settings
// (bandwidth and gain sequences, frame-skip limits, reset, switches, window
// keys reaching display and model, special keys), and the key table that the
// help screen, the README and the manual page are drawn from.
#include <gtest/gtest.h>

#include <GL/freeglut.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <memory>
#include <vector>

#include "analysis/frame_analyser.h"
#include "analysis/live_analysis.h"
#include "app/keys.h"
#include "app/session.h"
#include "display_transform/window.h"
#include "tests/support/session.h"
#include "view/status.h"

namespace {

// Every setting a key may change, for before/after comparisons: the view's
// settings and the frame skip.
struct Snapshot {
    ViewSettings settings;
    int32_t frameSkip;

    // The settings are copied by value, so a snapshot keeps its numbers while later keys change
    // the session. The frame skip lives outside them, in the shared state, and is read with
    // load().
    static Snapshot now(const Session& s) { return {s.settings, s.shared.frameSkip.load()}; }
    bool operator==(const Snapshot& o) const {
        const ViewSettings& a = settings;
        const ViewSettings& b = o.settings;
        // Fields are compared one by one, so a new setting joins the before/after checks only once
        // it is added here. The band cursor, readout and save flags are not compared, and the
        // cursor test relies on that: it moves them and still expects an equal snapshot.
        return frameSkip == o.frameSkip && a.windowType == b.windowType && a.waterfall == b.waterfall &&
               a.logAxis == b.logAxis && a.freeze == b.freeze && a.psycho == b.psycho &&
               a.view.view_z == b.view.view_z && a.view.rotate_y == b.view.rotate_y &&
               a.view.bandWidth == b.view.bandWidth && a.view.distance == b.view.distance &&
               a.view.freqGain == b.view.freqGain && a.view.timeGain == b.view.timeGain;
    }
};

class Keys : public ::testing::Test {
protected:
    // Each test gets a session of its own, so the expected values can count from the defaults.
    void SetUp() override { s_ = testsupport::make_session(); }

    // Keys go in one at a time, as repeated presses would, so limits and rounding act at each step
    // and not on the sum.
    void press(unsigned char key, int times = 1) {
        for (int i = 0; i < times; ++i) key_apply(*s_, key);
    }
    void special(int key, int times = 1) {
        for (int i = 0; i < times; ++i) special_apply(*s_, key);
    }
    Snapshot snapshot() const { return Snapshot::now(*s_); }

    // Some tests put a new session here midway. Pointers taken into the old session's settings do
    // not outlive that.
    std::unique_ptr<Session> s_;
};

TEST_F(Keys, BandwidthDownStopsAtTheFourKilohertzFloor) {
    // Half of 22050 Hz is 11025 Hz, and seven steps of 1000 Hz leave 4025 Hz, or 0.1825397 of the
    // range. The float product falls just under 4025, so the cast below gives 4024.
    press('[', 7);
    EXPECT_NEAR(s_->settings.view.bandWidth, 0.18253967, 5e-9);  // 4024 Hz
    EXPECT_EQ(static_cast<int>(22050.0f * s_->settings.view.bandWidth), 4024);
    press('[');
    EXPECT_NEAR(s_->settings.view.bandWidth, 0.18140590, 5e-9);  // would be 3024 Hz: the floor
    const float floor = s_->settings.view.bandWidth;
    press('[', 3);
    // Compared exactly: further presses must leave the very same float, with no drift around the
    // floor.
    EXPECT_EQ(s_->settings.view.bandWidth, floor);
}

TEST_F(Keys, BandwidthUpStopsAtOne) {
    // 11025 + 11 * 1000 = 22025 Hz, a fraction of 0.998867. One more step would pass 22050 Hz, so
    // the next press has only 25 Hz left to go.
    press(']', 11);
    EXPECT_NEAR(s_->settings.view.bandWidth, 0.99886656, 5e-9);
    press(']');
    EXPECT_EQ(s_->settings.view.bandWidth, 1.0f);
    press(']', 2);
    EXPECT_EQ(s_->settings.view.bandWidth, 1.0f);
}

// At every rate of the model the bandwidth keys walk the range in whole kHz,
// as the label shows it: from the default (half the range, or 4 kHz when
// that is higher) down one kHz a press to 4 kHz (the whole range at 8 kHz),
// and up to rate / 2 exactly; `r` returns to the default. The oracle is the
// range in Hz counted in double.
TEST_F(Keys, BandwidthKeysStepOneKilohertzAtEveryRate) {
    for (int rate : {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000}) {
        SCOPED_TRACE(std::to_string(rate) + " Hz");
        s_ = testsupport::make_session(rate);
        const double nyquist = rate / 2.0;
        // At 8000 Hz half the rate is 4000 Hz, so floor, default and top coincide and neither key
        // can move. At 12000 Hz half the range would be 3000 Hz, so the default is lifted to 4000
        // of 6000 Hz.
        const double floorHz = std::min(4000.0, nyquist);
        const double defaultHz = std::max(nyquist / 2.0, floorHz);
        // Reads the bandwidth back through the status label, so the text on screen is checked
        // along with the setting. It captures this rather than the session, because s_ is replaced
        // for each rate.
        auto shown = [this] {
            StatusState state = status_state(s_->settings, s_->live.channels(), nullptr, 0, 0.0f);
            char text[kStatusTextSize];
            status_label(1, state, text);
            return std::string(text);
        };
        // The cast drops the fraction as the label does: 11025 Hz reads 11 kHz.
        auto label = [](double hz) { return "BW: " + std::to_string(static_cast<int>(hz / 1000.0)) + " kHz"; };

        // Moves the setting to half the range first, so at low rates r has to change it: at 8000
        // Hz the default is 1.0.
        s_->settings.view.bandWidth = 0.5f;
        press('r');
        EXPECT_EQ(s_->settings.view.bandWidth, static_cast<float>(defaultHz / nyquist));
        EXPECT_EQ(shown(), label(defaultHz));
        // Fifty presses are more than any rate needs. The longest way down is 20 steps, from 24 to
        // 4 kHz at 96000 Hz, and the longest way up is 24, so the rest press against the limit.
        for (int k = 1; k <= 50; ++k) {
            press('[');
            ASSERT_EQ(shown(), label(std::max(defaultHz - 1000.0 * k, floorHz))) << k << " presses of [";
        }
        // The label shows whole kHz only, so the end of the walk is also checked to the Hz.
        EXPECT_EQ(static_cast<int>(s_->settings.nyquist_hz() * s_->settings.view.bandWidth), static_cast<int>(floorHz));
        press('r');
        for (int k = 1; k <= 50; ++k) {
            press(']');
            ASSERT_EQ(shown(), label(std::min(defaultHz + 1000.0 * k, nyquist))) << k << " presses of ]";
        }
        // At 44100 Hz both 22025 and 22050 Hz read 22 kHz, so only the fraction itself shows that
        // the top was reached exactly.
        EXPECT_EQ(s_->settings.view.bandWidth, 1.0f);
    }
}

// x switches the channel shown only while a stereo sound is analysed.
TEST_F(Keys, XSwitchesTheChannelOfAStereoSoundOnly) {
    struct Case {
        int channels;
        int afterOne, afterTwo;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{1, 0, 0}, Case{2, 1, 0}}) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels");
        // The analysis is stopped before each case, so with 0 channels nothing runs and x has no
        // stereo sound to act on.
        s_->live.stop();
        if (c.channels > 0) s_->live.start(44100, kWindowHann, g_layerDepth, c.channels);
        s_->settings.channelShown = 0;
        // The small and the capital letter share one toggle: with two channels x goes from 0 to 1
        // and X goes back to 0.
        press('x');
        EXPECT_EQ(s_->settings.channelShown, c.afterOne);
        press('X');
        EXPECT_EQ(s_->settings.channelShown, c.afterTwo);
    }
}

TEST_F(Keys, GainKeysStepBothGainsByOneDecibel) {
    // One decibel of amplitude is a factor of 10^(1/20), about 1.122, so 50 becomes 56.10 and 5
    // becomes 5.610.
    const double factor = std::pow(10.0, 0.05);
    press('1');
    EXPECT_EQ(s_->settings.view.freqGain, static_cast<float>(50.0 * factor));
    EXPECT_EQ(s_->settings.view.timeGain, static_cast<float>(5.0 * factor));
    // Ten steps multiply to 10^0.5, about 3.162, giving 158.11 and 15.81. Each press rounds to
    // float, so from here on the comparison allows one part in a million.
    press('1', 9);
    EXPECT_NEAR(s_->settings.view.freqGain, 50.0 * std::sqrt(10.0), 158.11 * 1e-6);  // +10 dB
    EXPECT_NEAR(s_->settings.view.timeGain, 5.0 * std::sqrt(10.0), 15.81 * 1e-6);
    press('2', 10);
    EXPECT_NEAR(s_->settings.view.freqGain, 50.0, 50.0 * 1e-6);
    EXPECT_NEAR(s_->settings.view.timeGain, 5.0, 5.0 * 1e-6);
}

TEST_F(Keys, FrameSkipStaysBetweenOneAndFive) {
    // The skip starts at its lower limit of 1, so + has no effect. Four presses of - then climb to
    // 5, the upper limit.
    press('+');
    EXPECT_EQ(s_->shared.frameSkip.load(), 1);
    press('-', 4);
    EXPECT_EQ(s_->shared.frameSkip.load(), 5);
    press('-');
    EXPECT_EQ(s_->shared.frameSkip.load(), 5);
    press('+', 2);
    EXPECT_EQ(s_->shared.frameSkip.load(), 3);
    press('r');
    EXPECT_EQ(s_->shared.frameSkip.load(), 1);
}

TEST_F(Keys, ResetRestoresTheViewButNotWindowOrSwitches) {
    // Moves every setting under test away from its default, so a value that r restores or leaves
    // alone can be told apart.
    for (unsigned char key : {'[', '1', '-', 'w', 'l', 'f', 'p', 'k'}) press(key);
    special(GLUT_KEY_LEFT, 3);
    special(GLUT_KEY_UP, 2);
    special(GLUT_KEY_PAGE_UP, 4);
    // Taken after the changes: it holds the window type and switches that the reset must keep, not
    // the defaults.
    const Snapshot before = snapshot();
    for (unsigned char key : {'r', 'R'}) {
        press(key);
        const Snapshot s = snapshot();
        EXPECT_EQ(s.settings.view.view_z, 0.0f);
        EXPECT_EQ(s.settings.view.rotate_y, 0.0f);
        EXPECT_EQ(s.settings.view.bandWidth, 0.5f);
        EXPECT_EQ(s.settings.view.distance, 7.7f);
        EXPECT_EQ(s.frameSkip, 1);
        EXPECT_EQ(s.settings.view.freqGain, 50.0f);
        EXPECT_EQ(s.settings.view.timeGain, 5.0f);
        EXPECT_EQ(s.settings.windowType, before.settings.windowType);
        EXPECT_EQ(s.settings.waterfall, before.settings.waterfall);
        EXPECT_EQ(s.settings.logAxis, before.settings.logAxis);
        EXPECT_EQ(s.settings.freeze, before.settings.freeze);
        EXPECT_EQ(s.settings.psycho, before.settings.psycho);
    }
}

TEST_F(Keys, SwitchesToggleInBothCasesExceptP) {
    struct Case {
        unsigned char key;
        bool* flag;
    };
    // The pointers reach into the current session's settings, so s_ must stay the same object
    // while the table is in use.
    const Case cases[] = {
        {'w', &s_->settings.waterfall}, {'W', &s_->settings.waterfall}, {'l', &s_->settings.logAxis},
        {'L', &s_->settings.logAxis},   {'f', &s_->settings.freeze},    {'F', &s_->settings.freeze},
        {'p', &s_->settings.psycho},
    };
    for (const Case& c : cases) {
        const bool was = *c.flag;
        press(c.key);
        EXPECT_EQ(*c.flag, !was) << c.key;
        // The second press puts the flag back, so the capital letter starts from the same state as
        // the small one.
        press(c.key);
        EXPECT_EQ(*c.flag, was) << c.key;
    }
}

TEST_F(Keys, UnlistedKeysChangeNothing) {
    const Snapshot before = snapshot();
    // Among these are neighbours of real keys: P beside the switch p, = on the key that gives +,
    // and the digits around 1 and 2. The value 0xff tests the top of the unsigned char range.
    for (unsigned char key : {'P', '=', '0', '3', '9', 'a', 'z', ' ', '\r', '\x1b', '\xff'}) {
        press(key);
        EXPECT_TRUE(snapshot() == before) << "key " << static_cast<int>(key);
    }
    for (int key : {GLUT_KEY_HOME, GLUT_KEY_END, GLUT_KEY_F1, GLUT_KEY_INSERT}) {
        special(key);
        EXPECT_TRUE(snapshot() == before) << "special " << key;
    }
}

TEST_F(Keys, WindowKeysRebuildBothDisplayWindows) {
    std::vector<float> window(g_windowSize), timeWindow(g_bufferSize);
    struct Case {
        unsigned char key;
        int type;
        void (*make)(float*, uint64_t);
    };
    // From K to c, each key picks another type than the key before it, so a window left over from
    // the previous press would show. A null maker stands for the window of all ones.
    const Case cases[] = {
        {'m', 1, hamming},  {'K', 2, blackman}, {'n', 0, hanning}, {'M', 1, hamming},
        {'k', 2, blackman}, {'N', 0, hanning},  {'c', 3, nullptr}, {'C', 3, nullptr},
    };
    for (const Case& c : cases) {
        press(c.key);
        EXPECT_EQ(s_->settings.windowType, c.type) << c.key;
        if (c.make != nullptr) {
            c.make(window.data(), g_windowSize);
            // The two windows differ in length, so the second is computed afresh for its own
            // length and is not a cut of the first.
            c.make(timeWindow.data(), g_bufferSize);
        } else {
            std::fill(window.begin(), window.end(), 1.0f);
            std::fill(timeWindow.begin(), timeWindow.end(), 1.0f);
        }
        for (uint64_t i = 0; i < g_windowSize; ++i) ASSERT_EQ(s_->display.window[i], window[i]) << c.key << " " << i;
        for (int64_t i = 0; i < g_bufferSize; ++i)
            ASSERT_EQ(s_->display.timewindow[i], timeWindow[i]) << c.key << " " << i;
    }
}

// After a window key the live model's frames are those of the analysis core
// run with that window from the start, bit for bit.
TEST_F(Keys, WindowKeysHandTheTypeToTheModel) {
    std::vector<float> history(2 * g_bufferSize);
    for (size_t i = 0; i < history.size(); ++i) history[i] = 0.3f * std::sin(0.05f * static_cast<float>(i));
    struct Case {
        unsigned char key;
        int type;
    };
    for (const Case& c : {Case{'k', 2}, Case{'c', 3}, Case{'m', 1}, Case{'n', 0}}) {
        // A fresh session has no earlier blocks, so the first frame is computed wholly with the
        // window the key chose.
        s_ = testsupport::make_session();
        press(c.key);
        const float* channels[] = {history.data()};
        s_->live.step(channels, 2, 0);  // blocks 0 and 1: frame 0 in layer 0
        FrameAnalyser reference({44100, 1, 2048, c.type});
        const float* blocks[] = {history.data(), history.data() + g_bufferSize};
        // analyse takes a list of channel pointers, so the address of one entry serves as a mono
        // list. The first block's result is dropped, as the frame to compare comes with the
        // second.
        reference.analyse(&blocks[0]);
        const FrameResult* want = reference.analyse(&blocks[1]);
        const FrameResult* got = s_->live.layer_frame(0, 0);
        ASSERT_NE(got, nullptr);
        ASSERT_NE(want, nullptr);
        for (int b = 0; b < want->bands; ++b) {
            ASSERT_EQ(got->energy[0][b], want->energy[0][b]) << c.key << " band " << b;
            ASSERT_EQ(got->threshold[0][b], want->threshold[0][b]) << c.key << " band " << b;
        }
        EXPECT_EQ(got->pe[0], want->pe[0]) << c.key;
    }
}

// The band cursor keys step within the bands in use; the readout and save
// keys flip their flags; none of them touches another setting.
TEST_F(Keys, CursorReadoutAndSaveKeysLeaveEveryOtherSettingAlone) {
    const Snapshot before = snapshot();
    press(',');
    EXPECT_EQ(s_->settings.bandCursor, 0);
    press('.', 23);
    EXPECT_EQ(s_->settings.bandCursor, 23);
    // 23 + 40 would be 63, so the cursor stops at the last band. The two steps back then land on
    // 46, which shows that presses beyond the end are not stored up.
    press('.', 40);
    EXPECT_EQ(s_->settings.bandCursor, 48);  // the last of 49 bands
    press(',', 2);
    EXPECT_EQ(s_->settings.bandCursor, 46);
    for (unsigned char key : {'i', 'I'}) {
        const bool shown = s_->settings.readout;
        press(key);
        EXPECT_EQ(s_->settings.readout, !shown) << key;
    }
    for (unsigned char key : {'s', 'S'}) {
        // The key only raises the flag, so it is lowered first to prove that this press raised it.
        s_->settings.saveRequested = false;
        press(key);
        EXPECT_TRUE(s_->settings.saveRequested) << key;
    }
    EXPECT_TRUE(snapshot() == before);
}

TEST_F(Keys, SpecialKeysStepTheCameraWithoutLimit) {
    struct Case {
        int key;
        float* value;
        float step;
    };
    const Case cases[] = {
        {GLUT_KEY_LEFT, &s_->settings.view.rotate_y, 1.25f},
        {GLUT_KEY_RIGHT, &s_->settings.view.rotate_y, -1.25f},
        {GLUT_KEY_UP, &s_->settings.view.view_z, 0.025f},
        {GLUT_KEY_DOWN, &s_->settings.view.view_z, -0.025f},
        {GLUT_KEY_PAGE_UP, &s_->settings.view.distance, -0.05f},
        {GLUT_KEY_PAGE_DOWN, &s_->settings.view.distance, 0.05f},
    };
    for (const Case& c : cases) {
        // Assigning defaults writes into the same object, so the pointers in the table stay valid
        // and every key starts from the default camera.
        s_->settings = ViewSettings{};
        const float start = *c.value;
        special(c.key);
        EXPECT_EQ(*c.value, start + c.step) << "special " << c.key;
    }

    s_->settings = ViewSettings{};
    // 63 * 0.025 is 1.575, just past a quarter turn at 1.5708; the sum in float ends at 1.574999.
    // With 300 more presses it is near 9.07, past a full turn, so the angle is neither clamped nor
    // wrapped.
    special(GLUT_KEY_UP, 63);
    EXPECT_NEAR(s_->settings.view.view_z, 1.574999, 1e-6);
    EXPECT_GT(s_->settings.view.view_z, static_cast<float>(M_PI / 2));
    special(GLUT_KEY_UP, 300);
    EXPECT_GT(s_->settings.view.view_z, static_cast<float>(2 * M_PI));

    // 160 * 0.05 is 8.0, more than the starting distance of 7.7, so the camera distance goes
    // through zero to about -0.3.
    special(GLUT_KEY_PAGE_UP, 160);
    EXPECT_LT(s_->settings.view.distance, 0.0f);
}

}  // namespace
