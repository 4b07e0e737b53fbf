// The comparison's rows through the CSV writer's number formatting; one
// fwrite per line.
#include "analysis/nmr_csv_writer.h"

#include <cerrno>
#include <charconv>
#include <cstdint>

#include "analysis/csv_writer.h"

namespace {

// The longest value, -9223372036854775808, takes 20 characters.
constexpr int kMaxIntChars = 20;  // int64_t

}  // namespace

// Room for two integers (frame and block type), the time, 8 characters for the channel digit,
// separators and newline, then pe and three values per band, each with a comma: 148 floats at 49
// bands.
NmrCsvWriter::NmrCsvWriter(FILE* out, int bands)
    : out_(out),
      bands_(bands),
      line_(static_cast<size_t>(2 * kMaxIntChars + kMaxTimeChars + 8 + (1 + 3 * bands) * (kMaxFloatChars + 1) +
                                kFloatRoom)) {}

void NmrCsvWriter::write(const char* begin, const char* end) {
    if (error_ != 0) return;
    const size_t n = static_cast<size_t>(end - begin);
    // EIO stands in when errno is 0, so a failed write always leaves error_ non-zero and stops
    // later ones.
    if (std::fwrite(begin, 1, n, out_) != n) error_ = errno != 0 ? errno : EIO;
}

void NmrCsvWriter::header() {
    std::string h = "frame,time_s,channel,block_type,pe";
    for (const char* kind : {",threshold_", ",noise_", ",nmr_"})
        for (int b = 0; b < bands_; ++b) h += kind + std::to_string(b);
    h += '\n';
    write(h.data(), h.data() + h.size());
}

void NmrCsvWriter::frame(const NmrFrame& f) {
    const FrameResult& r = *f.reference;
    char* const line = line_.data();
    char* p = std::to_chars(line, line + kMaxIntChars, r.index).ptr;
    *p++ = ',';
    p = format_time(p, r.startTime);
    *p++ = ',';
    // Frame and time are formatted once; each channel's row overwrites the buffer from here on.
    char* const shared = p;
    for (int c = 0; c < r.channels; ++c) {
        p = shared;
        *p++ = static_cast<char>('0' + c);
        *p++ = ',';
        p = std::to_chars(p, p + kMaxIntChars, r.blockType[c]).ptr;
        *p++ = ',';
        p = format_float(p, r.pe[c]);
        // The order must match the header's: all thresholds, then all noise, then all NMR.
        for (const float* column : {r.threshold[c], f.noise[c], f.nmr[c]})
            for (int b = 0; b < bands_; ++b) {
                *p++ = ',';
                p = format_float(p, column[b]);
            }
        *p++ = '\n';
        write(line, p);
    }
}
