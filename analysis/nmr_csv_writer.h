// CSV text of a comparison: the header and one row per frame and channel,
// with the reference's model values, the noise and the NMR per band.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "analysis/nmr_framer.h"

// Rows of one comparison on a stdio stream, in the number format of
// CsvWriter (floats as "%.9g", times with 6 decimals). The caller owns the
// stream; the writer only fwrites, one call per line. The first failed
// write's errno is kept (error()); nothing is written after it.
class NmrCsvWriter {
public:
    // bands: the columns threshold_0 .. threshold_{B-1}, noise_*, nmr_*.
    NmrCsvWriter(FILE* out, int bands);

    // "frame,time_s,channel,block_type,pe,threshold_0,...,noise_0,...,nmr_{B-1}"
    void header();
    // One row per channel of the frame: frame, time_s, channel, block_type
    // and pe as corvane-analyse writes them for the reference, then the
    // thresholds, the noise energies and the NMRs.
    void frame(const NmrFrame& f);

    int error() const { return error_; }

private:
    void write(const char* begin, const char* end);

    FILE* out_;
    int bands_;
    std::vector<char> line_;  // one row, sized for the widest
    int error_ = 0;
};
