// CSV formatting with std::to_chars (the same text as printf, without its
// format parsing and locale), one fwrite per line.
#include "cli/csv_writer.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <string>

namespace {

// Turns analysis frames and the band table into CSV text. The format helpers write at a pointer
// and return the new end, unterminated, so frame() can chain them through one preallocated line
// buffer. header() and frame() must agree on column order, and write() keeps the first failure in
// error_ for the caller to poll.
constexpr int kMaxIntChars = 20;   // int64_t

template <class Int>
char* format_int(char* p, Int v)
{
    // 20 characters hold the longest int64_t, -9223372036854775808, sign included.
    return std::to_chars(p, p + kMaxIntChars, v).ptr;
}

}  // namespace

char* format_float(char* out, float value)
{
    // Nine significant digits are enough to read back the same float.
    return std::to_chars(out, out + kMaxFloatChars, value, std::chars_format::general, 9).ptr;
}

char* format_time(char* out, double seconds)
{
    return std::to_chars(out, out + kMaxTimeChars, seconds, std::chars_format::fixed, 6).ptr;
}

// The buffer is sized for the longest row, as frame() does no bounds checks: two integers, the
// time, 8 for separators, channel digit and newline, then pe and two values per band, each with a
// comma. With 49 bands that is 1 + 2 * 49 = 99 floats. A new column needs more room here.
CsvWriter::CsvWriter(FILE* out, int bands)
    : out_(out),
      bands_(bands),
      line_(static_cast<size_t>(2 * kMaxIntChars + kMaxTimeChars + 8 + (1 + 2 * bands) * (kMaxFloatChars + 1)))
{
}

void CsvWriter::write(const char* begin, const char* end)
{
    if (error_ != 0)
        return;
    const size_t n = static_cast<size_t>(end - begin);
    // EIO stands in when errno is 0, so that a short write cannot pass for success.
    if (std::fwrite(begin, 1, n, out_) != n)
        error_ = errno != 0 ? errno : EIO;
}

void CsvWriter::header()
{
    std::string h = "frame,time_s,channel,block_type,pe";
    for (const char* kind : {",energy_", ",threshold_"})
        for (int b = 0; b < bands_; ++b)
            h += kind + std::to_string(b);
    h += '\n';
    write(h.data(), h.data() + h.size());
}

void CsvWriter::frame(const FrameResult& r)
{
    char* const line = line_.data();
    // The columns every channel's row shares: frame index and start time.
    char* p = format_int(line, r.index);
    *p++ = ',';
    p = format_time(p, r.startTime);
    *p++ = ',';
    // Each channel's row restarts here, overwriting the previous row's tail and keeping the index
    // and time already formatted.
    char* const shared = p;
    for (int c = 0; c < r.channels; ++c) {
        p = shared;
        *p++ = static_cast<char>('0' + c);
        *p++ = ',';
        p = format_int(p, r.blockType[c]);
        *p++ = ',';
        p = format_float(p, r.pe[c]);
        for (const float* column : {r.energy[c], r.threshold[c]})
            for (int b = 0; b < r.bands; ++b) {
                *p++ = ',';
                p = format_float(p, column[b]);
            }
        *p++ = '\n';
        write(line, p);
    }
}

int write_band_table(FILE* out, const std::vector<BandEdges>& bands)
{
    std::string text = "band,first_line,last_line,low_hz,high_hz\n";
    // Shortest round-trip text of a double needs at most 24 characters.
    char num[32];
    for (size_t b = 0; b < bands.size(); ++b) {
        text += std::to_string(b) + ',' + std::to_string(bands[b].firstLine) + ',' +
                std::to_string(bands[b].lastLine);
        for (double hz : {bands[b].lowHz, bands[b].highHz}) {
            text += ',';
            text.append(num, std::to_chars(num, num + sizeof num, hz).ptr);
        }
        text += '\n';
    }
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size())
        return errno != 0 ? errno : EIO;
    return 0;
}
