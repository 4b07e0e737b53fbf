// CSV text of the analysis: the header and one row per frame and channel,
// and the band table. Floats are printed as printf's "%.9g" prints them, which
// reads back (strtof) to the same float.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "analysis/band_table.h"
#include "analysis/frame_analyser.h"

// Writes `value` as printf's "%.9g" would (as std::to_chars with the general
// format and precision 9 does, at a few times its speed) at `out`; returns
// the end. The text is at most kMaxFloatChars characters, without NUL; the
// call may write scratch up to kFloatRoom bytes from out.
constexpr int kMaxFloatChars = 16;  // "-1.17549435e-38"
constexpr int kFloatRoom = 20;
char* format_float(char* out, float value);

// Writes `seconds` as "%.6f" would (std::to_chars, fixed, 6 decimals); at most
// kMaxTimeChars characters (times up to 1e15 s).
constexpr int kMaxTimeChars = 24;
char* format_time(char* out, double seconds);

// Rows of one analysis on a stdio stream. The caller owns the stream and
// closes it; the writer only fwrites, one call per line. The first failed
// write's errno is kept (error()); nothing is written after it.
class CsvWriter {
public:
    // bands: the columns energy_0 .. energy_{B-1}, threshold_0 .. threshold_{B-1}.
    CsvWriter(FILE* out, int bands);

    // "frame,time_s,channel,block_type,pe,energy_0,...,threshold_{B-1}"
    void header();
    // One row per channel of the frame: frame index, its start time with 6
    // decimals, channel, block type, PE, the bands' energies, then thresholds.
    void frame(const FrameResult& r);

    // 0 while every write succeeded; else the errno of the first failure.
    int error() const { return error_; }

private:
    void write(const char* begin, const char* end);

    FILE* out_;
    int bands_;
    std::vector<char> line_;  // one row, sized for the widest
    int error_ = 0;
};

// "band,first_line,last_line,low_hz,high_hz", then one row per band; the
// edges in the shortest text that reads back to the same double (they are
// exact multiples of rate / 2048). Returns 0 or the errno of a failed write.
int write_band_table(FILE* out, const std::vector<BandEdges>& bands);
