// Guards VeskPAM's construction and rate-dependent set-up: rate validation,
// band-width copies, partitions for all 12 rates, thresholds in quiet, SNR
// factors and spreading matrices (bit for bit against an oracle built from
// the fixed single/double steps), the Bark, hearing-threshold and spreading
// helpers, the model windows and the state right after construction.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "model/sfb_tables.h"
#include "model/vesk_pam.h"

namespace {

// Rebuilds the model's derived tables step by step and compares them with the fields VeskPAM
// exposes. The oracles round to float at the same points as the expected arithmetic, which is what
// lets many checks ask for equality instead of a tolerance. partitionBark and quietOracle call the
// model's own Freq2Bark and ATHformula, and partitionBark takes its line counts too, so the matrix
// and threshold checks rest on the helper sweeps and partition count tests passing. Tests build
// their own VeskPAM and share no state, but the window tests change one instance step by step and
// depend on the order of their calls. The array order here is also the expected srIndex.
constexpr int kRates[kNumSampleRates] = {96000, 88200, 64000, 48000, 44100, 32000,
                                         24000, 22050, 16000, 12000, 11025, 8000};

// ---- Oracle of the set-up helpers, written from their definitions ----

float barkOracle(float f) {
    if (f < 0.0f) f = 0.0f;
    // k and k2 are each rounded to float before the double arithmetic goes on. Folding them into
    // one double expression could change the last bits and break the exact comparison.
    const float k = static_cast<float>(0.001 * double(f));
    const float k2 = k * k;
    return static_cast<float>(13.0 * std::atan(0.76 * double(k)) + 3.5 * std::atan(double(k2) / 56.25));
}

float athOracle(float f) {
    // Only input below -0.3 is replaced by 3410 Hz. Values from -0.3 up to 0 pass on and end at
    // the 0.01 kHz floor below, so -0.25 gives the same result as 10 Hz.
    if (double(f) < -0.3) f = 3410.0f;
    float k = f / 1000.0f;
    if (double(k) < 0.01) k = 0.01f;
    if (k >= 18.0f) k = 18.0f;
    const double d = k;
    return static_cast<float>(3.64 * std::pow(d, -0.8) - 6.8 * std::exp(-0.6 * std::pow(d - 3.4, 2.0)) +
                              6.0 * std::exp(-0.15 * std::pow(d - 8.7, 2.0)) + 0.0006 * std::pow(d, 4.0));
}

float spreadOracle(float x) {
    // The two sides are scaled differently, so the function is asymmetric: a distance of 1 gives
    // 0.010968, a distance of -1 gives 0.030496.
    x = x >= 0.0f ? x * 3.0f : x * 1.5f;
    float v = 0.0f;
    if (x >= 0.5f && x <= 2.5f) {
        // The extra term is zero at both ends of the interval and lowest in the middle: an input
        // of 0.5 scales to x = 1.5, so d = 1 and v = 8 * (1 - 2) = -8.
        const float d = x - 0.5f;
        v = static_cast<float>(8.0 * (double(d * d) - 2.0 * double(d)));
    }
    const float u = static_cast<float>(double(x) + 0.474);
    const float t = static_cast<float>(15.811389 + 7.5 * double(u) - 17.5 * std::sqrt(1.0 + double(u * u)));
    // The cut looks at t alone, before v is added, and returns an exact zero. That gives each
    // matrix row a finite run of non-zero columns.
    if (t <= -60.0f) return 0.0f;
    // The factor is ln(10) / 10, so this is 10^((v + t) / 10), a level in dB turned into a power
    // ratio.
    const float p = static_cast<float>(std::exp(0.23025850929940458 * double(v + t)));
    return static_cast<float>(double(p) / 0.6609193);
}

// Centre and width in Bark of each partition of one block length, from the
// model's own line counts (checked separately).
struct PartitionBark {
    std::vector<float> centre;
    std::vector<float> width;
};

// Walks the partitions in order, with a and b as the first and last line of each. The centre is
// the mean of the Bark values of those two lines, while the width reaches half a line beyond them
// on both sides. A partition of one line therefore still has a width above zero.
PartitionBark partitionBark(const VeskPAM& pam, const int* numLines, int numPart, int fftLength) {
    const float sr = static_cast<float>(pam.sampleRate);
    auto bark = [&](int x) { return pam.Freq2Bark(sr * float(x) / float(fftLength)); };
    PartitionBark out;
    int a = 0;
    for (int p = 0; p < numPart; ++p) {
        const int b = a + numLines[p] - 1;
        out.centre.push_back(0.5f * (bark(a) + bark(b)));
        const float lo = static_cast<float>(double(sr) * (a - 0.5) / fftLength);
        const float hi = static_cast<float>(double(sr) * (b + 0.5) / fftLength);
        out.width.push_back(pam.Freq2Bark(hi) - pam.Freq2Bark(lo));
        a = b + 1;
    }
    return out;
}

// Takes the lowest per-line threshold in the partition and multiplies it by the number of lines.
// thousandN is 1000 times the transform length, so k is in kHz; going back to Hz by k * 1000.0f is
// a separate float rounding that has to stay.
float quietOracle(const VeskPAM& pam, int first, int count, float thousandN) {
    const float sr = static_cast<float>(pam.sampleRate);
    float quiet = 1e37f;
    for (int x = first; x < first + count; ++x) {
        const float k = float(x) * sr / thousandN;
        const float y = pam.ATHformula(k * 1000.0f) / 2.0f + 20.0f;
        const float q = static_cast<float>(std::pow(10.0, 0.1 * double(y)) / 32768.0) * float(count);
        if (quiet > q) quiet = q;
    }
    return quiet;
}

float snrOracle(float centre) {
    float snr = -8.25f;
    if (!(centre < 13.0f))
        snr = static_cast<float>(double(centre - 24.0f) * -8.25 / -11.0 + double(centre - 13.0f) * -4.5 / 11.0);
    return snr;
}

// ---- Construction ----

TEST(PamConstruction, RowAndBandsPerRate) {
    for (int r = 0; r < kNumSampleRates; ++r) {
        SCOPED_TRACE(kRates[r]);
        VeskPAM pam(kRates[r]);
        EXPECT_EQ(pam.srIndex, r);
        EXPECT_EQ(pam.sampleRate, kRates[r]);
        EXPECT_EQ(pam.numSfbL, NumCBlong[r]);
        EXPECT_EQ(pam.numSfbS, NumCBshort[r]);
        EXPECT_EQ(pam.getNumSubBand(), 51);
        EXPECT_EQ(pam.getCBwidthTab(), &WidthCBlong[r][0]);  // the static row, not a copy
        // The loops run over all slots of the table row, not just the numSfbL or numSfbS bands in
        // use.
        for (int b = 0; b < kLongBandSlots; ++b) EXPECT_EQ(pam.sfbWidthL[b], WidthCBlong[r][b]);
        for (int b = 0; b < kShortBandSlots; ++b) EXPECT_EQ(pam.sfbWidthS[b], WidthCBshort[r][b]);
    }
}

TEST(PamConstruction, UnsupportedRateIsRefusedWithTheSupportedList) {
    // Covers zero, a negative value, a rate one off a supported one, and rates beyond both ends of
    // the list. 44101 shows that a near miss isn't rounded to 44100.
    for (int rate : {0, -44100, 44101, 192000, 7999}) {
        SCOPED_TRACE(rate);
        try {
            VeskPAM pam(rate);
            FAIL() << "constructed";
        } catch (const std::invalid_argument& e) {
            const std::string msg = e.what();
            EXPECT_NE(msg.find(std::to_string(rate)), std::string::npos) << msg;
            for (int supported : kRates) EXPECT_NE(msg.find(std::to_string(supported)), std::string::npos) << msg;
        }
    }
}

TEST(PamConstruction, StateRightAfterConstruction) {
    VeskPAM pam(44100);
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(pam.blockTypeOld[c], 0);
        EXPECT_EQ(pam.peOut[c], 0.0f);
        // At 44100 there are 66 long and 40 short partitions, so this also checks that slots
        // beyond those in use are initialised.
        for (int b = 0; b < 72; ++b) {
            EXPECT_EQ(pam.prevThrS[c][b], 1.0f);
            EXPECT_EQ(pam.prevThrL[c][b], 1e20f);
        }
        for (int b = 0; b < 51; ++b) {
            EXPECT_EQ(pam.enL[c][b], 1e20f);
            EXPECT_EQ(pam.thmL[c][b], 1e20f);
        }
        for (int b = 0; b < 15; ++b)
            for (int w = 0; w < 8; ++w) {
                EXPECT_EQ(pam.enS[c][b][w], 1e20f);
                EXPECT_EQ(pam.thmS[c][b][w], 1e20f);
            }
        for (int age = 0; age < 2; ++age) {
            for (int k = 0; k < 1024; ++k) {
                EXPECT_EQ(pam.reHistL[c][age][k], 0.0f);
                EXPECT_EQ(pam.imHistL[c][age][k], 0.0f);
                EXPECT_EQ(pam.magHistL[c][age][k], 0.0f);
            }
            for (int k = 0; k < 128; ++k) {
                EXPECT_EQ(pam.reHistS[c][age][k], 0.0f);
                EXPECT_EQ(pam.imHistS[c][age][k], 0.0f);
                EXPECT_EQ(pam.magHistS[c][age][k], 0.0f);
            }
        }
    }
}

// ---- Partitions ----

TEST(PamPartitions, CountsForEveryRateAndTheThirdBarkRule) {
    // Each pair is the long count, then the short count, in the order of kRates; 44100 Hz has 66
    // and 40.
    const std::pair<int, int> counts[kNumSampleRates] = {{64, 31}, {65, 32}, {62, 36}, {65, 39}, {66, 40}, {64, 43},
                                                         {64, 46}, {63, 46}, {60, 48}, {56, 47}, {54, 47}, {50, 39}};
    for (int r = 0; r < kNumSampleRates; ++r) {
        SCOPED_TRACE(kRates[r]);
        VeskPAM pam(kRates[r]);
        EXPECT_EQ(pam.numPartL, counts[r].first);
        EXPECT_EQ(pam.numPartS, counts[r].second);

        // Lets one loop check both block lengths. lines is half of fft, so the line at half the
        // sampling rate belongs to no partition.
        struct Length {
            const int* numLines;
            int numPart;
            int lines;
            int fft;
        };
        for (const Length& len :
             {Length{pam.numLinesL, pam.numPartL, 1024, 2048}, Length{pam.numLinesS, pam.numPartS, 128, 256}}) {
            SCOPED_TRACE(len.fft);
            const float sr = float(kRates[r]);
            auto bark = [&](int x) { return pam.Freq2Bark(sr * float(x) / float(len.fft)); };
            int start = 0;
            for (int p = 0; p < len.numPart; ++p) {
                ASSERT_GE(len.numLines[p], 1);
                const int end = start + len.numLines[p];
                // The last line inside lies within 0.34 Bark of the first; the
                // first line after lies at least 0.34 above, unless the lines ran out.
                EXPECT_LT(double(bark(end - 1) - bark(start)), 0.34) << p;
                // The last partition may be narrower than 0.34 Bark because it takes whatever
                // lines remain. At 44100 the short partitions end with 21 lines and then just 4.
                if (end < len.lines) {
                    EXPECT_GE(double(bark(end) - bark(start)), 0.34) << p;
                } else {
                    EXPECT_EQ(p, len.numPart - 1);
                }
                start = end;
            }
            EXPECT_EQ(start, len.lines);
        }
    }
}

// Expands pairs of width and repeat count: {2, 16}, {3, 9} becomes sixteen 2s followed by nine 3s.
// The short list at 44100 expands to 40 entries that add up to 128 lines.
std::vector<int> runs(std::initializer_list<std::pair<int, int>> list) {
    std::vector<int> out;
    for (const auto& [width, count] : list) out.insert(out.end(), count, width);
    return out;
}

TEST(PamPartitions, LineCountsAt44100) {
    VeskPAM pam(44100);
    const std::vector<int> wantLong =
        runs({{2, 16}, {3, 9},  {4, 5},  {5, 3},  {6, 3},  {7, 2},  {8, 2},  {9, 1},  {10, 2},  {11, 1},
              {12, 2}, {13, 1}, {14, 1}, {15, 2}, {16, 1}, {17, 1}, {18, 1}, {19, 1}, {21, 1},  {23, 1},
              {25, 1}, {28, 1}, {32, 1}, {37, 1}, {43, 1}, {53, 1}, {67, 1}, {88, 1}, {124, 1}, {150, 1}});
    const std::vector<int> wantShort =
        runs({{1, 17}, {2, 9}, {3, 4}, {4, 2}, {5, 2}, {6, 1}, {8, 1}, {10, 1}, {14, 1}, {21, 1}, {4, 1}});
    EXPECT_EQ(std::vector<int>(pam.numLinesL, pam.numLinesL + pam.numPartL), wantLong);
    EXPECT_EQ(std::vector<int>(pam.numLinesS, pam.numLinesS + pam.numPartS), wantShort);
}

// First partitions at 44100: centre, width and threshold in quiet.
TEST(PamPartitions, FirstPartitionsAt44100) {
    VeskPAM pam(44100);
    const PartitionBark longBark = partitionBark(pam, pam.numLinesL, pam.numPartL, 2048);
    const PartitionBark shortBark = partitionBark(pam, pam.numLinesS, pam.numPartS, 256);
    EXPECT_NEAR(longBark.centre[0], 0.1064, 5e-5);
    EXPECT_NEAR(longBark.width[0], 0.3191, 5e-5);
    EXPECT_NEAR(pam.quietThrL[0], 51.04, 5e-3);
    EXPECT_EQ(shortBark.centre[0], 0.0f);
    EXPECT_NEAR(shortBark.width[0], 0.8502, 5e-5);
    EXPECT_NEAR(pam.quietThrS[0], 5.37e4, 50.0);
}

// Thresholds in quiet, SNR factors and both spreading matrices, every entry of
// every rate, bit for bit. snrNormS in particular is 10^(snr/10) in double:
// with the division done in float, 12 of the 40 short partitions at 44100
// come out different, which the check below would see.
TEST(PamPartitions, QuietSnrAndSpreadingMatchTheOracleExactly) {
    for (int r = 0; r < kNumSampleRates; ++r) {
        SCOPED_TRACE(kRates[r]);
        VeskPAM pam(kRates[r]);
        const PartitionBark lb = partitionBark(pam, pam.numLinesL, pam.numPartL, 2048);
        const PartitionBark sb = partitionBark(pam, pam.numLinesS, pam.numPartS, 256);

        // Running index of the partition's first line; it must advance by the line count after
        // each comparison, since quietOracle works on absolute line numbers.
        int first = 0;
        for (int p = 0; p < pam.numPartL; ++p) {
            EXPECT_EQ(pam.quietThrL[p], quietOracle(pam, first, pam.numLinesL[p], 2048000.0f)) << p;
            first += pam.numLinesL[p];
        }
        first = 0;
        int floatDivisionDiffers = 0;
        for (int p = 0; p < pam.numPartS; ++p) {
            EXPECT_EQ(pam.quietThrS[p], quietOracle(pam, first, pam.numLinesS[p], 256000.0f)) << p;
            first += pam.numLinesS[p];
            const float snr = snrOracle(sb.centre[p]);
            EXPECT_EQ(pam.snrNormS[p], static_cast<float>(std::pow(10.0, double(snr) / 10.0))) << p;
            floatDivisionDiffers += pam.snrNormS[p] != static_cast<float>(std::pow(10.0, double(snr / 10.0f)));
        }
        if (kRates[r] == 44100) {
            // Pins that the exact comparison above can tell the two forms of division apart at
            // this rate.
            EXPECT_EQ(floatDivisionDiffers, 12);
        }

        // Entry [i][j] depends on the centre of row i minus that of column j and is scaled by the
        // width of column j, so the matrix isn't symmetric.
        for (int i = 0; i < pam.numPartL; ++i)
            for (int j = 0; j < pam.numPartL; ++j)
                ASSERT_EQ(pam.spreadL[i][j], pam.S3Func(lb.centre[i] - lb.centre[j]) * lb.width[j]) << i << "," << j;
        // The short matrix already contains the SNR factor of its row, while the long one has
        // none. The factor is applied last, since another order of the float products may round
        // differently.
        for (int i = 0; i < pam.numPartS; ++i)
            for (int j = 0; j < pam.numPartS; ++j)
                ASSERT_EQ(pam.spreadS[i][j], pam.snrNormS[i] * (pam.S3Func(sb.centre[i] - sb.centre[j]) * sb.width[j]))
                    << i << "," << j;
    }
}

TEST(PamPartitions, SnrFactorsAt44100) {
    VeskPAM pam(44100);
    const PartitionBark sb = partitionBark(pam, pam.numLinesS, pam.numPartS, 256);
    for (int p = 0; p < pam.numPartS; ++p) {
        if (sb.centre[p] < 13.0f) {
            EXPECT_NEAR(pam.snrNormS[p], 0.1496, 5e-5) << p;  // -8.25 dB
        }
    }
    // This centre lies beyond 24 Bark, where the slope goes on: 0.71 * 0.75 - 11.71 * 4.5 / 11 is
    // about -4.26 dB.
    EXPECT_NEAR(sb.centre[pam.numPartS - 1], 24.71, 5e-3);
    EXPECT_NEAR(pam.snrNormS[pam.numPartS - 1], 0.3751, 5e-5);  // about -4.26 dB
}

// Ranges hold the first and last non-zero column of every row; everything
// outside is zero, so the analysis may sum over the range alone.
TEST(PamPartitions, SpreadRanges) {
    VeskPAM pam(44100);
    // The diagonal is S3Func(0) times the partition's own width, about 1.513 * 0.3191.
    EXPECT_NEAR(pam.spreadL[0][0], 0.48285, 5e-5);
    EXPECT_EQ(pam.spreadRangeL[0][0], 0);
    EXPECT_EQ(pam.spreadRangeL[0][1], 5);
    EXPECT_EQ(pam.spreadRangeL[pam.numPartL - 1][0], 59);
    EXPECT_EQ(pam.spreadRangeL[pam.numPartL - 1][1], 65);
    EXPECT_EQ(pam.spreadRangeS[0][0], 0);
    EXPECT_EQ(pam.spreadRangeS[0][1], 1);

    for (int r : kRates) {
        SCOPED_TRACE(r);
        VeskPAM m(r);
        struct Matrix {
            float** spread;
            int** range;
            int numPart;
        };
        for (const Matrix& mat :
             {Matrix{m.spreadL, m.spreadRangeL, m.numPartL}, Matrix{m.spreadS, m.spreadRangeS, m.numPartS}}) {
            for (int i = 0; i < mat.numPart; ++i) {
                const int lo = mat.range[i][0];
                const int hi = mat.range[i][1];
                // No row may be empty: the diagonal entry has distance 0, where the spreading
                // function is well above zero.
                ASSERT_LE(lo, hi);
                // Non-zero ends make the range tight. Without these two checks, a range covering
                // the whole row would pass the test for zeros outside it.
                EXPECT_NE(mat.spread[i][lo], 0.0f);
                EXPECT_NE(mat.spread[i][hi], 0.0f);
                for (int j = 0; j < mat.numPart; ++j) {
                    if (j < lo || j > hi) {
                        EXPECT_EQ(mat.spread[i][j], 0.0f) << i << "," << j;
                    }
                }
            }
        }
    }
}

// ---- Helpers ----

TEST(PamHelpers, ReferenceValues) {
    VeskPAM pam(44100);
    // The expected values are literal numbers, so an error made alike in the model and the oracle
    // would still show. A tolerance of 0.0 asks for exact equality.
    struct Case {
        const char* what;
        float got;
        double want;
        double tol;
    };
    const Case cases[] = {
        {"Freq2Bark(-5)", pam.Freq2Bark(-5.0f), 0.0, 0.0},
        {"Freq2Bark(1000)", pam.Freq2Bark(1000.0f), 8.5105, 5e-5},
        {"Freq2Bark(22050)", pam.Freq2Bark(22050.0f), 24.740, 5e-4},
        {"ATHformula(1000)", pam.ATHformula(1000.0f), 3.4268, 5e-5},
        {"ATHformula(0)", pam.ATHformula(0.0f), 144.90, 5e-3},
        {"ATHformula(10)", pam.ATHformula(10.0f), 144.90, 5e-3},
        {"ATHformula(18000)", pam.ATHformula(18000.0f), 63.346, 5e-4},
        {"ATHformula(20000)", pam.ATHformula(20000.0f), 63.346, 5e-4},
        {"ATHformula(-1)", pam.ATHformula(-1.0f), -5.264, 5e-4},
        {"S3Func(0)", pam.S3Func(0.0f), 1.513044, 5e-7},
        {"S3Func(1)", pam.S3Func(1.0f), 0.010968, 5e-7},
        {"S3Func(-1)", pam.S3Func(-1.0f), 0.030496, 5e-7},
        {"S3Func(0.5)", pam.S3Func(0.5f), 0.037069, 5e-7},
        {"S3Func(3)", pam.S3Func(3.0f), 0.0, 0.0},
        {"S3Func(-3)", pam.S3Func(-3.0f), 0.0, 0.0},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.got, c.want, c.tol) << c.what;

    // Clamps: below 10 Hz as 10 Hz, above 18 kHz as 18 kHz, below -0.3 Hz as 3410 Hz.
    EXPECT_EQ(pam.ATHformula(0.0f), pam.ATHformula(10.0f));
    EXPECT_EQ(pam.ATHformula(20000.0f), pam.ATHformula(18000.0f));
    EXPECT_EQ(pam.ATHformula(-1.0f), pam.ATHformula(3410.0f));
    EXPECT_NE(pam.ATHformula(-0.25f), pam.ATHformula(3410.0f));
}

TEST(PamHelpers, SpreadingFunctionSupport) {
    VeskPAM pam(44100);
    // Each pair brackets the point where the function drops from about 1.5e-6 to exact zero. The
    // limits differ, about 2.33 above and 2.26 below, because the two sides are scaled by 3 and
    // 1.5.
    EXPECT_GT(pam.S3Func(2.33f), 0.0f);
    EXPECT_EQ(pam.S3Func(2.3303f), 0.0f);
    EXPECT_GT(pam.S3Func(-2.2598f), 0.0f);
    EXPECT_EQ(pam.S3Func(-2.2601f), 0.0f);
}

// Single and double steps exactly as defined, over sweeps of the input.
TEST(PamHelpers, SweepsMatchTheOracleExactly) {
    VeskPAM pam(44100);
    // The range starts below zero and ends above 18 kHz, so the sweep crosses every clamp of both
    // helpers. Rounding in the running f does no harm, as model and oracle get the same value.
    for (float f = -20.0f; f < 30000.0f; f += 3.7f) {
        ASSERT_EQ(pam.Freq2Bark(f), barkOracle(f)) << f;
        ASSERT_EQ(pam.ATHformula(f), athOracle(f)) << f;
    }
    for (float x = -3.0f; x < 3.0f; x += 0.0013f) ASSERT_EQ(pam.S3Func(x), spreadOracle(x)) << x;
}

// ---- Model windows ----

double windowReference(int type, int n, int size) {
    // Dividing by size, not size - 1, puts the peak exactly on element size / 2 and leaves the
    // last element slightly above the first.
    const double a = 2.0 * M_PI * n / size;
    switch (type) {
    case 0: return 0.5 * (1.0 - std::cos(a));
    case 1: return 0.54 - 0.46 * std::cos(a);
    case 2: return 0.42 - 0.5 * std::cos(a) + 0.08 * std::cos(2.0 * a);
    default: return 1.0;
    }
}

TEST(PamWindows, ShapesOfTheFourTypes) {
    VeskPAM pam(44100);
    for (int type = 0; type < 4; ++type) {
        SCOPED_TRACE(type);
        // One call refills both the long and the short window.
        pam.setFFTWinType(type);
        // The tolerance is needed because the reference computes each angle afresh in double,
        // while the model adds up a float step.
        for (int n = 0; n < 2048; ++n) ASSERT_NEAR(pam.fftWinL[n], windowReference(type, n, 2048), 1e-5) << n;
        for (int n = 0; n < 256; ++n) ASSERT_NEAR(pam.fftWinS[n], windowReference(type, n, 256), 1e-5) << n;
    }
}

TEST(PamWindows, SinglePrecisionDetails) {
    VeskPAM pam(44100);  // the constructor leaves Hann in place
    EXPECT_EQ(pam.fftWinL[0], 0.0f);
    EXPECT_EQ(pam.fftWinS[0], 0.0f);
    EXPECT_EQ(pam.fftWinL[1024], 1.0f);
    EXPECT_EQ(pam.fftWinS[128], 1.0f);
    // The angle is a running float sum: element n is not n times the step,
    // which would give about 2.3528403e-06 here.
    EXPECT_NEAR(pam.fftWinL[2047], 2.3273103e-06, 5e-13);

    pam.setFFTWinType(1);
    // The constants are floats widened to double before the subtraction, which gives 0.0800000131
    // and not 0.08.
    EXPECT_EQ(pam.fftWinL[0], static_cast<float>(double(0.54f) - double(0.46f)));
    EXPECT_NEAR(pam.fftWinL[0], 0.0800000131, 1e-10);

    pam.setFFTWinType(2);
    // On paper 0.42 - 0.5 + 0.08 is zero, but the float constants leave a tiny negative remainder.
    // Code using this window can't assume that its values are non-negative.
    EXPECT_LT(pam.fftWinL[0], 0.0f);
    EXPECT_NEAR(pam.fftWinL[0], -1.49e-8, 1e-10);
}

TEST(PamWindows, RectangularAndUnknownTypes) {
    VeskPAM pam(44100);
    pam.setFFTWinType(3);
    // Unknown types on either side of the valid range must leave the ones from type 3 in place.
    pam.setFFTWinType(5);
    pam.setFFTWinType(-1);
    for (int n = 0; n < 2048; ++n) ASSERT_EQ(pam.fftWinL[n], 1.0f) << n;
    for (int n = 0; n < 256; ++n) ASSERT_EQ(pam.fftWinS[n], 1.0f) << n;

    pam.setFFTWinType(0);
    // A copy is needed, since the next call works on the same buffer. Repeating the check from
    // Hann shows that an unknown type keeps the current window; starting from ones alone, a
    // fallback to rectangular would look the same.
    const std::vector<float> hann(pam.fftWinL, pam.fftWinL + 2048);
    pam.setFFTWinType(4);
    EXPECT_EQ(std::vector<float>(pam.fftWinL, pam.fftWinL + 2048), hann);
}

}  // namespace
