// Guards the numbers on screen without GL: the readout's text (the model's
// values in dB by the plugin's rules, -200 dB for zero, the band's lines and
// Hz, the frame's index, time, block type and PE), the band under a point of
// the spectrum or of the band curves, and the frequency axis's ticks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/band_table.h"
#include "analysis/frame_analyser.h"
#include "view/settings.h"
#include "view/axis.h"
#include "view/layout.h"
#include "view/overlay.h"
#include "view/readout.h"

namespace {

const std::vector<BandEdges>& bands() {
    static const std::vector<BandEdges> b = long_band_table(44100);
    return b;
}

// A frame of 49 bands with the given values in band 23.
struct PlantedFrame {
    std::vector<float> energy = std::vector<float>(49, 1.0f), threshold = std::vector<float>(49, 1.0f),
                       ratio = std::vector<float>(49, 1.0f);
    FrameResult r{};
    PlantedFrame() {
        r.index = 812;
        r.startSample = 812 * 2048;
        r.startTime = r.startSample / 44100.0;
        r.channels = 1;
        r.bands = 49;
        r.blockType[0] = 2;
        r.pe[0] = 123.456f;
        r.energy[0] = energy.data();
        r.threshold[0] = threshold.data();
        r.ratio[0] = ratio.data();
    }
};

TEST(Readout, TextShowsTheModelsValuesRoundedAsDisplayed) {
    struct Case {
        float energy, threshold, ratio;
        const char* line2;
    };
    const Case cases[] = {
        {1.0e7f, 1.0e5f, 0.01f, "Energy 70.0 dB  Threshold 50.0 dB  SMR 20.0 dB"},
        {2.5f, 0.25f, 0.1f, "Energy 4.0 dB  Threshold -6.0 dB  SMR 10.0 dB"},
        {0.0f, 0.0f, 1.0f, "Energy -200.0 dB  Threshold -200.0 dB  SMR 0.0 dB"},        // an empty band
        {1e-21f, 5e-20f, 1e-6f, "Energy -200.0 dB  Threshold -193.0 dB  SMR 60.0 dB"},  // below the floor
    };
    for (const Case& c : cases) {
        PlantedFrame f;
        f.energy[23] = c.energy;
        f.threshold[23] = c.threshold;
        f.ratio[23] = c.ratio;
        char text[kReadoutLines][kReadoutTextSize];
        readout_text(&f.r, bands(), 23, text);
        EXPECT_STREQ(text[0], "Band 23: lines 176-195, 3790-4221 Hz");
        EXPECT_STREQ(text[1], c.line2);
        EXPECT_STREQ(text[2], "Frame 812 at 37.709 s  Block: short  PE: 123.46");
    }
}

// A reference pair's fourth line: the noise in dB by the energy's rule and
// the NMR against the band's threshold, as corvane-analyse's noise_b and
// nmr_b; none without the noise.
TEST(Readout, APairsNoiseLineShowsTheNoiseAndItsNmr) {
    struct Case {
        float noise, threshold;
        const char* line;
    };
    const Case cases[] = {
        {1.0e3f, 1.0e5f, "Noise 30.0 dB  NMR -20.0 dB"},
        {2.5f, 0.25f, "Noise 4.0 dB  NMR 10.0 dB"},
        {0.0f, 1.0f, "Noise -200.0 dB  NMR -200.0 dB"},  // no noise: both at the floor
    };
    for (const Case& c : cases) {
        PlantedFrame f;
        f.threshold[23] = c.threshold;
        std::vector<float> noise(49, 7.0f);
        noise[23] = c.noise;
        char text[kReadoutLines][kReadoutTextSize];
        readout_text(&f.r, bands(), 23, text, noise.data());
        EXPECT_STREQ(text[3], c.line);
        readout_text(&f.r, bands(), 23, text);
        EXPECT_STREQ(text[3], "");
    }
}

TEST(Readout, WithoutAFrameOrOutsideTheBands) {
    char text[kReadoutLines][kReadoutTextSize];
    readout_text(nullptr, bands(), 40, text);
    EXPECT_STREQ(text[0], "Band 40: lines 672-703, 14470-15159 Hz");
    EXPECT_STREQ(text[1], "No whole frame yet");
    EXPECT_STREQ(text[2], "");
    PlantedFrame f;
    for (int band : {-1, 49}) {
        readout_text(&f.r, bands(), band, text);
        for (const auto& line : text) EXPECT_STREQ(line, "") << band;
    }
}

// Over the spectrum a point's x is a frequency, and the band is the one that
// holds it, on both axes and bandwidths; over the curves it is the nearest
// band point; past the drawn range there is none.
TEST(Readout, BandUnderAPointOfTheSpectrumOrTheCurves) {
    ViewSettings settings;  // the defaults, 44 100 Hz
    for (float bw : {0.5f, 1.0f}) {
        for (bool logAxis : {false, true}) {
            settings.view.bandWidth = bw;
            settings.logAxis = logAxis;
            const FrameLayout layout = frame_layout(settings);
            const double range = static_cast<double>(bw) * 22050.0;
            for (int b = 0; b < 49; ++b) {
                const double mid = 0.5 * (bands()[b].lowHz + bands()[b].highHz);
                const int want = mid < range ? b : -1;
                EXPECT_EQ(band_at_scene_point(layout, settings, bands(), axis_x(layout, mid, logAxis), -1.0), want)
                    << "band " << b << " bw " << bw << " log " << logAxis;
                EXPECT_EQ(band_at_scene_point(layout, settings, bands(), overlay_band_x(layout, b, 49) + 0.01, 0.5), b);
            }
            EXPECT_EQ(band_at_scene_point(layout, settings, bands(), 2.4, -1.0), -1);
        }
    }
    settings.psycho = false;  // no curves: every point is the spectrum's
    const FrameLayout layout = frame_layout(settings);
    EXPECT_EQ(band_at_scene_point(layout, settings, bands(), axis_x(layout, 4000.0, settings.logAxis), 0.5), 23);
}

TEST(Axis, TicksFollowTheBandwidthAndTheScale) {
    struct Case {
        double range;
        bool logAxis;
        std::vector<double> ticks;
    };
    const Case cases[] = {
        {11025.0, false, {0, 2000, 4000, 6000, 8000, 10000}},
        {22050.0, false, {0, 5000, 10000, 15000, 20000}},
        {4000.0, false, {0, 1000, 2000, 3000}},
        {5000.0, false, {0, 1000, 2000, 3000, 4000}},
        {11025.0, true, {100, 200, 500, 1000, 2000, 5000, 10000}},
        {22050.0, true, {100, 200, 500, 1000, 2000, 5000, 10000, 20000}},
    };
    for (const Case& c : cases) EXPECT_EQ(axis_ticks_hz(c.range, c.logAxis), c.ticks) << c.range << " " << c.logAxis;
    char text[32];
    for (auto [hz, label] : {std::pair{0.0, "0"}, std::pair{500.0, "0.5 kHz"}, std::pair{15000.0, "15 kHz"}}) {
        axis_tick_label(hz, text, sizeof text);
        EXPECT_STREQ(text, label);
    }
}

}  // namespace
