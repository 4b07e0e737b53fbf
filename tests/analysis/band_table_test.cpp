// Guards the band table of every rate: numSfbL bands laid end to end over
// the 1024 lines from the model's widths, edges at line * rate / 2048 Hz, and
// the refusal of a rate the model does not have.
#include <gtest/gtest.h>

#include <stdexcept>

#include "analysis/band_table.h"
#include "model/sfb_tables.h"
#include "model/vesk_pam.h"

namespace {

TEST(BandTable, EveryRateTilesTheLongSpectrum) {
    for (int r = 0; r < kNumSampleRates; ++r) {
        const int rate = static_cast<int>(SampleFreq[r]);
        SCOPED_TRACE(rate);
        const VeskPAM pam(rate);
        const auto bands = long_band_table(rate);
        ASSERT_EQ(static_cast<int64_t>(bands.size()), pam.numSfbL);
        int line = 0;
        for (size_t b = 0; b < bands.size(); ++b) {
            EXPECT_EQ(bands[b].firstLine, line);
            EXPECT_EQ(bands[b].lastLine - bands[b].firstLine + 1, pam.sfbWidthL[b]);
            EXPECT_EQ(bands[b].lowHz, line * (rate / 2048.0));
            line = bands[b].lastLine + 1;
            EXPECT_EQ(bands[b].highHz, line * (rate / 2048.0));
        }
        EXPECT_EQ(line, 1024);
        EXPECT_EQ(bands.back().highHz, rate / 2.0);
    }
}

TEST(BandTable, KnownCountsAndEdges) {
    EXPECT_EQ(long_band_table(44100).size(), 49u);
    EXPECT_EQ(long_band_table(48000).size(), 49u);
    EXPECT_EQ(long_band_table(32000).size(), 51u);
    EXPECT_EQ(long_band_table(22050).size(), 47u);
    const BandEdges first = long_band_table(48000)[0];
    EXPECT_EQ(first.firstLine, 0);
    EXPECT_EQ(first.lastLine, 3);
    EXPECT_EQ(first.highHz, 93.75);
}

TEST(BandTable, RefusesAnUnknownRate) {
    EXPECT_THROW(long_band_table(44000), std::invalid_argument);
    EXPECT_THROW(long_band_table(0), std::invalid_argument);
}

}  // namespace
