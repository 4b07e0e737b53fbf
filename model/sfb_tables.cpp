// The 12 supported sampling rates and, per rate, the AAC scalefactor-band
// widths of the long (1024-line) and short (128-line) spectra; constant data.
#include "model/sfb_tables.h"

// Constant tables tied together by row number: position r in the rate list, the band counts and
// the width tables all describe the same rate. A caller turns a rate into a row with the lookup at
// the end, then indexes the other tables with it. The error text is built from the same rate list,
// so the two cannot disagree about what is supported.
const int64_t SampleFreq[kNumSampleRates] = {
    96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000,
};

// The count marks where a row's real widths stop. Row 3 (48000) has 49: the first 48 widths sum to
// 928 and the last, 96, brings them to 1024, leaving two zero slots.
const int64_t NumCBlong[kNumSampleRates] = {
    41, 41, 47, 49, 49, 51, 47, 47, 43, 43, 43, 40,
};

const int64_t NumCBshort[kNumSampleRates] = {
    12, 12, 12, 14, 14, 14, 15, 15, 15, 15, 15, 15,
};

// Rows shared by several rates are spelled once and named after the highest
// rate that uses them.
#define LONG_96K                                                                                                     \
    {                                                                                                                \
        4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 8, 8, 8, 8, 8, 12, 12, 12, 12, 12, 16, 16, 24, 28, 36, 44, 64, 64, \
            64, 64, 64, 64, 64, 64, 64, 64, 64, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0                                         \
    }
#define LONG_64K                                                                                                      \
    {                                                                                                                 \
        4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 16, 16, 16, 20, 24, 24, 28, 36, 40, 40, 40, \
            40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 0, 0, 0, 0                                    \
    }
// Differs from the 32K row only at the end: one band of 96 lines here covers what three bands of
// 32 cover there.
#define LONG_48K                                                                                                       \
    {                                                                                                                  \
        4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 8, 8, 8, 8, 8, 8, 8, 12, 12, 12, 12, 16, 16, 20, 20, 24, 24, 28, 28, 32, 32, 32, \
            32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 96, 0, 0                                   \
    }
// The one long row with no padding: its 51 widths fill every slot, so the row length cannot shrink
// below this.
#define LONG_32K                                                                                                       \
    {                                                                                                                  \
        4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 8, 8, 8, 8, 8, 8, 8, 12, 12, 12, 12, 16, 16, 20, 20, 24, 24, 28, 28, 32, 32, 32, \
            32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32                                 \
    }
#define LONG_24K                                                                                                       \
    {                                                                                                                  \
        4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 12, 12, 12, 12, 16, 16, 16, 20, 20, 24, 24, 28, \
            28, 32, 36, 36, 40, 44, 48, 52, 52, 64, 64, 64, 64, 64, 0, 0, 0, 0                                         \
    }
#define LONG_16K                                                                                                     \
    {                                                                                                                \
        8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 12, 12, 12, 12, 12, 12, 12, 12, 12, 16, 16, 16, 16, 20, 20, 20, 24, 24, 28, \
            28, 32, 36, 40, 40, 44, 48, 52, 56, 60, 64, 64, 64, 0, 0, 0, 0, 0, 0, 0, 0                               \
    }
#define LONG_8K                                                                                                     \
    {                                                                                                               \
        12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 16, 16, 16, 16, 16, 16, 16, 20, 20, 20, 20, 24, 24, 24, \
            28, 28, 32, 36, 36, 40, 44, 48, 52, 56, 60, 64, 80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0                     \
    }

// Rows are matched to rates by position alone, so a new or moved rate must change at the same
// index in all five arrays. Widths are not offsets: a band's first line is the sum of the widths
// before it, so in row 0 band 14 starts at 14 * 4 = 56.
const int64_t WidthCBlong[kNumSampleRates][kLongBandSlots] = {
    LONG_96K, LONG_96K, LONG_64K, LONG_48K, LONG_48K, LONG_32K,
    LONG_24K, LONG_24K, LONG_16K, LONG_16K, LONG_16K, LONG_8K,
};

// Twelve widths: 6 * 4 + 3 * 8 + 16 + 28 + 36 = 128.
#define SHORT_96K \
    { 4, 4, 4, 4, 4, 4, 8, 8, 8, 16, 28, 36, 0, 0, 0 }
#define SHORT_48K \
    { 4, 4, 4, 4, 4, 8, 8, 8, 12, 12, 12, 16, 16, 16, 0 }
#define SHORT_24K \
    { 4, 4, 4, 4, 4, 4, 4, 8, 8, 8, 12, 12, 16, 16, 20 }
#define SHORT_16K \
    { 4, 4, 4, 4, 4, 4, 4, 4, 8, 8, 12, 12, 16, 20, 20 }
#define SHORT_8K \
    { 4, 4, 4, 4, 4, 4, 4, 8, 8, 8, 8, 12, 16, 20, 20 }

// Rates are grouped differently from the long table: 64000 shares the 96K row here and 32000 the
// 48K row, though each has a long row of its own.
const int64_t WidthCBshort[kNumSampleRates][kShortBandSlots] = {
    SHORT_96K, SHORT_96K, SHORT_96K, SHORT_48K, SHORT_48K, SHORT_48K,
    SHORT_24K, SHORT_24K, SHORT_16K, SHORT_16K, SHORT_16K, SHORT_8K,
};

#undef LONG_96K
#undef LONG_64K
#undef LONG_48K
#undef LONG_32K
#undef LONG_24K
#undef LONG_16K
#undef LONG_8K
#undef SHORT_96K
#undef SHORT_48K
#undef SHORT_24K
#undef SHORT_16K
#undef SHORT_8K

// Matches exactly, with no rounding to a near rate: 44100 gives row 4, 44101 gives -1. The result
// must be tested before it is used as an index.
int sample_rate_row(int64_t rate) {
    for (int r = 0; r < kNumSampleRates; ++r)
        if (SampleFreq[r] == rate) return r;
    return -1;
}

std::string unsupported_rate_text(int64_t rate) {
    std::string s = "sampling rate " + std::to_string(rate) + " Hz is not supported; supported rates (Hz): ";
    for (int r = 0; r < kNumSampleRates; ++r) {
        // The separator goes before each rate but the first, so the list has no trailing comma.
        if (r > 0) s += ", ";
        s += std::to_string(SampleFreq[r]);
    }
    return s;
}
