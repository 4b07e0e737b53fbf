// The 12 supported sampling rates and their AAC scalefactor-band tables
// (1024-line long and 128-line short spectra), stored as band widths in lines.
#pragma once

#include <cstdint>
#include <string>

constexpr int kNumSampleRates = 12;
constexpr int kLongBandSlots = 51;   // row length of WidthCBlong
constexpr int kShortBandSlots = 15;  // row length of WidthCBshort

// Row r of every table belongs to the rate SampleFreq[r]. In each row the
// first NumCBlong[r] (NumCBshort[r]) widths are non-zero and sum to 1024
// (128); the remaining slots are 0.
extern const int64_t SampleFreq[kNumSampleRates];
extern const int64_t NumCBlong[kNumSampleRates];
extern const int64_t NumCBshort[kNumSampleRates];
extern const int64_t WidthCBlong[kNumSampleRates][kLongBandSlots];
extern const int64_t WidthCBshort[kNumSampleRates][kShortBandSlots];

// Row of SampleFreq that holds rate, or -1 when the rate is not one of the 12.
int sample_rate_row(int64_t rate);
// "sampling rate R Hz is not supported; supported rates (Hz): 96000, ..., 8000"
std::string unsupported_rate_text(int64_t rate);
