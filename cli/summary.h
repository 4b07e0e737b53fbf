// The comparison's summary as the user reads it: lines for standard error and
// the JSON of --summary, from the core's per-channel figures.
#pragma once

#include <string>
#include <vector>

#include "analysis/nmr_summary.h"

// What a summary says besides the figures: the two files as messages name
// them, the settings, and the delay with how it was come by.
struct SummaryContext {
    std::string reference;
    std::string test;
    int sampleRate = 0;
    int hop = 0;
    int windowType = 0;
    long long delay = 0;
    bool delayFound = false;
    double correlation = 0.0;
};

// One line per channel, without the program's name: "channel 0: mean NMR
// -14.21 dB, 3.2% of frames disturbed (a band above 0 dB), largest NMR
// 4.87 dB in frame 120, band 44".
std::vector<std::string> summary_lines(const NmrSummary& s);

// The JSON text, ending with a newline:
// {"reference": ..., "test": ..., "sample_rate": ..., "channels": ...,
//  "hop": ..., "window": "hann", "frames": ..., "delay": ...,
//  "delay_found": true, "correlation": ...,
//  "per_channel": [{"channel": 0, "mean_nmr_db": ..., "disturbed_frames":
//  ..., "max_nmr_db": ..., "max_nmr_frame": ..., "max_nmr_band": ...}, ...]}
// Doubles in the shortest text that reads back to the same double,
// max_nmr_db as the CSV prints the float; a floor of -200 as -200.
std::string summary_json(const SummaryContext& context, const NmrSummary& s);
