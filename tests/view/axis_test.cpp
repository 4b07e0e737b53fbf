// The band numbers under the overlay: every tenth band, none running into
// the PE label at the row's right end, at every rate the model has.
#include <gtest/gtest.h>

#include <vector>

#include "analysis/band_table.h"
#include "view/axis.h"
#include "view/layout.h"
#include "view/settings.h"

namespace {

TEST(AxisBandMarks, EveryTenthBandShortOfThePeLabel) {
    ViewSettings settings;
    const FrameLayout layout = frame_layout(settings);
    const std::vector<int> toThirty{0, 10, 20, 30}, toForty{0, 10, 20, 30, 40};
    const struct {
        int rate;
        const std::vector<int>& marks;
    } cases[] = {
        {96000, toThirty},                                       // 41 bands: band 40 stood on the label's "PE:"
        {88200, toThirty}, {64000, toThirty},                    // 47 bands: 40 a pixel short of it
        {48000, toForty},  {44100, toForty},  {32000, toForty},  // 51 bands: 50 stood on it
        {24000, toThirty}, {22050, toThirty}, {16000, toThirty}, {12000, toThirty}, {11025, toThirty}, {8000, toThirty},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        const int bands = static_cast<int>(long_band_table(c.rate).size());
        EXPECT_EQ(axis_band_marks(layout, bands), c.marks) << bands << " bands";
    }
}

}  // namespace
