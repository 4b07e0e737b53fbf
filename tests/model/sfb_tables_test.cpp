// Guards the rate and scalefactor-band tables: every row against the band
// widths written as runs (an independent spelling), the tiling invariants and
// the zero padding that the display walks over.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "model/sfb_tables.h"

namespace {

using Runs = std::vector<std::pair<int64_t, int>>;  // (width, count)

// Lays the runs end to end in band order, each width repeated count times, then pads with zeros to
// the full row. kShort96 gives six 4s, three 8s, then 16, 28 and 36: 12 entries, followed by
// zeros. resize would also cut, so the counts in a list must not total more than `slots`.
std::vector<int64_t> expand(const Runs& runs, int slots) {
    std::vector<int64_t> out;
    for (const auto& [width, count] : runs) out.insert(out.end(), count, width);
    out.resize(slots, 0);
    return out;
}

// The band counts are stated apart from the runs because the tables hold counts and widths
// separately, and each is compared with its own expectation.
struct RateRow {
    int64_t rate;
    int64_t numLong;
    int64_t numShort;
    Runs longRuns;
    Runs shortRuns;
};

const Runs kLong96{{4, 14}, {8, 5}, {12, 5}, {16, 2}, {24, 1}, {28, 1}, {36, 1}, {44, 1}, {64, 11}};
const Runs kLong64{{4, 14}, {8, 4}, {12, 3}, {16, 3}, {20, 1}, {24, 2}, {28, 1}, {36, 1}, {40, 18}};
// Differs from kLong32 only at the top. Both cover 320 lines with their first 29 bands; the last
// 704 lines are 19 bands of 32 and one of 96 here, but 22 bands of 32 there, hence 49 bands
// against 51.
const Runs kLong48{{4, 10}, {8, 7}, {12, 4}, {16, 2}, {20, 2}, {24, 2}, {28, 2}, {32, 19}, {96, 1}};
const Runs kLong32{{4, 10}, {8, 7}, {12, 4}, {16, 2}, {20, 2}, {24, 2}, {28, 2}, {32, 22}};
const Runs kLong24{{4, 11}, {8, 10}, {12, 4}, {16, 3}, {20, 2}, {24, 2}, {28, 2},
                   {32, 1}, {36, 2}, {40, 1}, {44, 1}, {48, 1}, {52, 2}, {64, 5}};
const Runs kLong16{{8, 11}, {12, 9}, {16, 4}, {20, 3}, {24, 2}, {28, 2}, {32, 1}, {36, 1},
                   {40, 2}, {44, 1}, {48, 1}, {52, 1}, {56, 1}, {60, 1}, {64, 3}};
const Runs kLong8{{12, 13}, {16, 7}, {20, 4}, {24, 3}, {28, 2}, {32, 1}, {36, 2}, {40, 1},
                  {44, 1},  {48, 1}, {52, 1}, {56, 1}, {60, 1}, {64, 1}, {80, 1}};
const Runs kShort96{{4, 6}, {8, 3}, {16, 1}, {28, 1}, {36, 1}};
const Runs kShort48{{4, 5}, {8, 3}, {12, 3}, {16, 3}};
const Runs kShort24{{4, 7}, {8, 3}, {12, 2}, {16, 2}, {20, 1}};
const Runs kShort16{{4, 8}, {8, 2}, {12, 2}, {16, 1}, {20, 2}};
const Runs kShort8{{4, 7}, {8, 4}, {12, 1}, {16, 1}, {20, 2}};

// Rows are compared by index, so they must stand in the order of SampleFreq. Several rates share a
// run list; 64000 has long runs of its own but takes the short runs of 96000.
const RateRow kRows[kNumSampleRates] = {
    {96000, 41, 12, kLong96, kShort96}, {88200, 41, 12, kLong96, kShort96}, {64000, 47, 12, kLong64, kShort96},
    {48000, 49, 14, kLong48, kShort48}, {44100, 49, 14, kLong48, kShort48}, {32000, 51, 14, kLong32, kShort48},
    {24000, 47, 15, kLong24, kShort24}, {22050, 47, 15, kLong24, kShort24}, {16000, 43, 15, kLong16, kShort16},
    {12000, 43, 15, kLong16, kShort16}, {11025, 43, 15, kLong16, kShort16}, {8000, 40, 15, kLong8, kShort8},
};

TEST(SfbTables, EveryRowMatchesItsRuns) {
    for (int r = 0; r < kNumSampleRates; ++r) {
        SCOPED_TRACE(kRows[r].rate);
        EXPECT_EQ(SampleFreq[r], kRows[r].rate);
        EXPECT_EQ(NumCBlong[r], kRows[r].numLong);
        EXPECT_EQ(NumCBshort[r], kRows[r].numShort);
        // Both rows are expanded to their full slot count, so the padding is compared as well as
        // the bands in use.
        const std::vector<int64_t> wantLong = expand(kRows[r].longRuns, kLongBandSlots);
        const std::vector<int64_t> wantShort = expand(kRows[r].shortRuns, kShortBandSlots);
        for (int b = 0; b < kLongBandSlots; ++b) EXPECT_EQ(WidthCBlong[r][b], wantLong[b]) << "long band " << b;
        for (int b = 0; b < kShortBandSlots; ++b) EXPECT_EQ(WidthCBshort[r][b], wantShort[b]) << "short band " << b;
    }
}

// The bands in use tile 1024 (128) lines from line 0; exactly the first
// NumCB entries are non-zero and the rest is padding.
TEST(SfbTables, BandsInUseTileTheSpectrumAndTheRestIsZero) {
    for (int r = 0; r < kNumSampleRates; ++r) {
        SCOPED_TRACE(SampleFreq[r]);
        int64_t sum = 0;
        for (int b = 0; b < kLongBandSlots; ++b) {
            if (b < NumCBlong[r]) {
                EXPECT_GT(WidthCBlong[r][b], 0) << b;
                // Only bands below the count are summed, so a stray width in the padding fails at
                // its own index and leaves the total alone.
                sum += WidthCBlong[r][b];
            } else {
                EXPECT_EQ(WidthCBlong[r][b], 0) << b;
            }
        }
        EXPECT_EQ(sum, 1024);
        sum = 0;
        for (int b = 0; b < kShortBandSlots; ++b) {
            if (b < NumCBshort[r]) {
                EXPECT_GT(WidthCBshort[r][b], 0) << b;
                sum += WidthCBshort[r][b];
            } else {
                EXPECT_EQ(WidthCBshort[r][b], 0) << b;
            }
        }
        EXPECT_EQ(sum, 128);
    }
}

// Starting at 1 gives each rate a predecessor; strict order between neighbours rules out equal
// rates anywhere in the table.
TEST(SfbTables, RatesAreDistinctAndDescending) {
    for (int r = 1; r < kNumSampleRates; ++r) EXPECT_LT(SampleFreq[r], SampleFreq[r - 1]);
}

}  // namespace
