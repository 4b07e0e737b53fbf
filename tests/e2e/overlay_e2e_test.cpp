// End to end, the model on screen: with a tone playing the overlay (band
// curves, PE bar, legend) is drawn, `p` swaps it for the time trace and
// back, and a click train after silence raises the short-block trace.
#include <algorithm>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

// The frequency axis's labels and the status row lie below y = 520 (scene y
// -1.5 and under); above it white and yellow belong to the overlay alone,
// apart from labels 6 and 7.
constexpr int kStatusTop = 520;
// The legend (its PE swatch a yellow line too) stands right of x = 620.
constexpr int kLegendLeft = 620;

// The PE bar is a line 20 pixels wide: look for a row with a run of at least
// 15 yellow pixels left of the legend (the labels' strokes are far shorter).
bool has_pe_bar(const Image& img) {
    for (int y = 0; y < kStatusTop; ++y) {
        int run = 0;
        for (int x = 0; x < std::min(img.w, kLegendLeft); ++x) {
            run = is_yellow(img.at(x, y)) ? run + 1 : 0;
            if (run >= 15) return true;
        }
    }
    return false;
}

// Topmost blue pixel of each column, or img.h where there is none.
std::vector<int> blue_top(const Image& img) {
    std::vector<int> top(static_cast<size_t>(img.w), img.h);
    for (int x = 0; x < img.w; ++x)
        for (int y = 0; y < img.h; ++y)
            if (is_blue(img.at(x, y))) {
                top[static_cast<size_t>(x)] = y;
                break;
            }
    return top;
}

class Overlay : public Session {
protected:
    void SetUp() override {
        Session::SetUp();
        ASSERT_NO_FATAL_FAILURE(start_xvfb());
        ASSERT_NO_FATAL_FAILURE(start_jackd(2048));
        ASSERT_NO_FATAL_FAILURE(start_corvane());
        ASSERT_TRUE(wait_jack_port("RtApiJack:inport 0", 30)) << "the program registered no JACK ports";
        ASSERT_TRUE(wait_frames(5, 30)) << "no frames drawn";
    }
};

TEST_F(Overlay, ToneShowsCurvesAndBarAndPSwapsItForTheTimeTrace) {
    // A 1 kHz square tone: its harmonics keep the PE near 150, so the bar is
    // tall enough to see; a pure sine's PE (about 5 to 8) draws it under a pixel.
    play({"square:1:1000:0.01"});
    ASSERT_TRUE(wait_frames(40, 30));

    Image overlay = shot("tone-overlay");
    EXPECT_TRUE(has_pe_bar(overlay)) << "no PE bar";
    // The threshold curve lies under the energy curve where they meet (it is
    // drawn first); at the tone's band it shows below it. The legend's names
    // are in the curves' colours too: only the plot's side counts.
    EXPECT_GT(overlay.count(is_pink, 0, 0, kLegendLeft, kStatusTop), 10u) << "no threshold curve";
    EXPECT_GT(overlay.count(is_white, 0, 0, kLegendLeft, kStatusTop), 300u) << "no energy curve and PE label";
    EXPECT_GT(overlay.count(is_white, kLegendLeft, 0, overlay.w, kStatusTop), 20u) << "no legend";

    key("p");
    ASSERT_TRUE(wait_frames(3, 10));
    Image trace = shot("tone-trace");
    EXPECT_FALSE(has_pe_bar(trace)) << "PE bar still drawn with the overlay off";
    EXPECT_EQ(trace.count(is_white, 0, 0, trace.w, kStatusTop), 0u) << "curves or labels 6 and 7 still drawn";
    // The windowed tone across the trace's 600 pixels (x from -1.95 to 1.95).
    int traceColumns = 0;
    for (int x = 0; x < trace.w; ++x)
        if (trace.count(is_pink, x, 0, x + 1, kStatusTop) > 0) ++traceColumns;
    EXPECT_GT(traceColumns, 550) << "no time trace";

    key("p");
    ASSERT_TRUE(wait_frames(3, 10));
    Image back = shot("tone-overlay-again");
    EXPECT_TRUE(has_pe_bar(back));
    EXPECT_GT(back.count(is_white, 0, 0, kLegendLeft, kStatusTop), 300u);
}

TEST_F(Overlay, ClickTrainAfterSilenceRaisesTheShortBlockTrace) {
    Process& quiet = play({"silence:1"});
    // A full ring of silent layers: the trace lies flat along the left edge.
    ASSERT_TRUE(wait_frames(60, 30));
    Image silent = shot("silence");
    std::vector<int> flat = blue_top(silent);
    EXPECT_GT(std::count_if(flat.begin(), flat.end(), [&](int y) { return y < silent.h; }), 100)
        << "no short-block trace along the waterfall";

    quiet.stop();
    play({"clicks:1:0.25:0.8"});
    ASSERT_TRUE(wait_frames(30, 30));
    Image clicks = shot("clicks");
    std::vector<int> raised = blue_top(clicks);
    int risen = 0;
    for (size_t x = 0; x < raised.size(); ++x)
        if (raised[x] < clicks.h && raised[x] + 8 < flat[x]) ++risen;
    EXPECT_GT(risen, 10) << "the short-block trace did not rise over the clicks";
}

}  // namespace
}  // namespace e2e
