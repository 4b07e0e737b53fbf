// CSV formatting without printf's format parsing and locale: floats by a
// short exact path to "%.9g" (std::to_chars for what it leaves), integers and
// times by std::to_chars; one fwrite per line.
#include "analysis/csv_writer.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr int kMaxIntChars = 20;  // int64_t

template <class Int>
char* format_int(char* p, Int v) {
    return std::to_chars(p, p + kMaxIntChars, v).ptr;
}

// Powers of ten 10^k, each the double nearest to it (the compiler rounds the
// literals correctly), for the k = 8 - X that normal floats need: X from -38
// to 38, and 39 tried once for the largest.
constexpr int kMinPow = -31;
constexpr int kMaxPow = 46;
constexpr double kPow10[] = {1e-31, 1e-30, 1e-29, 1e-28, 1e-27, 1e-26, 1e-25, 1e-24, 1e-23, 1e-22, 1e-21, 1e-20, 1e-19,
                             1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9,  1e-8,  1e-7,  1e-6,
                             1e-5,  1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,   1e2,   1e3,   1e4,   1e5,   1e6,   1e7,
                             1e8,   1e9,   1e10,  1e11,  1e12,  1e13,  1e14,  1e15,  1e16,  1e17,  1e18,  1e19,  1e20,
                             1e21,  1e22,  1e23,  1e24,  1e25,  1e26,  1e27,  1e28,  1e29,  1e30,  1e31,  1e32,  1e33,
                             1e34,  1e35,  1e36,  1e37,  1e38,  1e39,  1e40,  1e41,  1e42,  1e43,  1e44,  1e45,  1e46};
static_assert(sizeof kPow10 / sizeof kPow10[0] == kMaxPow - kMinPow + 1, "one power per exponent");

// Closest a fraction part may come to one half before the fast path hands
// over: the scaled value carries at most two roundings of 2^-53 each, under
// 3e-7 absolute below 1e9.
constexpr double kTieMargin = 1e-6;

char* exact_float(char* out, float value) {
    return std::to_chars(out, out + kMaxFloatChars, value, std::chars_format::general, 9).ptr;
}

constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The 9 digits of d (10^8 <= d < 10^9) at out.
void nine_digits(char* out, uint32_t d) {
    out[0] = static_cast<char>('0' + d / 100000000u);
    uint32_t rest = d % 100000000u;
    const uint32_t high = rest / 10000u, low = rest % 10000u;
    std::memcpy(out + 1, &kPairs[2 * (high / 100u)], 2);
    std::memcpy(out + 3, &kPairs[2 * (high % 100u)], 2);
    std::memcpy(out + 5, &kPairs[2 * (low / 100u)], 2);
    std::memcpy(out + 7, &kPairs[2 * (low % 100u)], 2);
}

}  // namespace

// "%.9g" is the value rounded (ties to even) to 9 significant digits
// D * 10^(X - 8), printed in fixed notation when -4 <= X < 9 and with an
// exponent otherwise, trailing zeros dropped. The fast path finds D by one
// double multiplication, exact enough to round correctly unless the scaled
// value lies within kTieMargin of a tie; those, subnormals, zero,
// infinities and NaN go to std::to_chars, which rounds exactly as printf.
char* format_float(char* out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int biased = static_cast<int>(bits >> 23 & 0xFF);
    if (biased == 0 || biased == 0xFF) return exact_float(out, value);
    // |value| in [2^e, 2^(e+1)); X = floor(log10 |value|) is x or x + 1, with
    // x = floor(e * log10(2)) (78913 / 2^18, exact for |e| < 1700).
    const int e = biased - 127;
    int x = (e * 78913) >> 18;
    const double d = static_cast<double>(bits >> 31 ? -value : value);  // exact
    double y = d * kPow10[8 - x - kMinPow];
    if (y >= 1e9) {
        ++x;
        y = d * kPow10[8 - x - kMinPow];
    }
    if (y < 1e8 || y >= 1e9) return exact_float(out, value);  // on a power of ten within rounding
    const uint32_t whole = static_cast<uint32_t>(y);
    const double fraction = y - whole;  // exact: y < 2^30
    if (fraction > 0.5 - kTieMargin && fraction < 0.5 + kTieMargin) return exact_float(out, value);
    uint32_t digits = whole + (fraction > 0.5 ? 1u : 0u);
    if (digits == 1000000000u) {
        digits = 100000000u;
        ++x;
    }
    // The digits, padded so that the fixed-size copies below may read past
    // the ninth; every copy has a constant length and so compiles to moves.
    char dig[17] = {};
    nine_digits(dig, digits);
    int last = 8;  // the last digit kept: trailing zeros go
    while (last > 0 && dig[last] == '0') --last;

    char* p = out;
    *p = '-';
    p += bits >> 31;
    if (x >= 0 && x < 9) {
        // ddd.ddd: the point after digit x, none when no fraction is left.
        std::memcpy(p, dig, 9);
        std::memcpy(p + x + 2, dig + x + 1, 8);
        p[x + 1] = '.';
        return last > x ? p + last + 2 : p + x + 1;
    }
    if (x < 0 && x >= -4) {
        // 0.000ddd
        std::memcpy(p, "0.000000", 8);
        p += 1 - x;
        std::memcpy(p, dig, 9);
        return p + last + 1;
    }
    // d.ddde+XX
    p[0] = dig[0];
    p[1] = '.';
    std::memcpy(p + 2, dig + 1, 8);
    p += last > 0 ? last + 2 : 1;
    p[0] = 'e';
    p[1] = x < 0 ? '-' : '+';
    std::memcpy(p + 2, &kPairs[2 * (x < 0 ? -x : x)], 2);  // |X| <= 38
    return p + 4;
}

char* format_time(char* out, double seconds) {
    return std::to_chars(out, out + kMaxTimeChars, seconds, std::chars_format::fixed, 6).ptr;
}

CsvWriter::CsvWriter(FILE* out, int bands)
    : out_(out),
      bands_(bands),
      line_(static_cast<size_t>(2 * kMaxIntChars + kMaxTimeChars + 8 + (1 + 2 * bands) * (kMaxFloatChars + 1) +
                                kFloatRoom)) {}

void CsvWriter::write(const char* begin, const char* end) {
    if (error_ != 0) return;
    const size_t n = static_cast<size_t>(end - begin);
    if (std::fwrite(begin, 1, n, out_) != n) error_ = errno != 0 ? errno : EIO;
}

void CsvWriter::header() {
    std::string h = "frame,time_s,channel,block_type,pe";
    for (const char* kind : {",energy_", ",threshold_"})
        for (int b = 0; b < bands_; ++b) h += kind + std::to_string(b);
    h += '\n';
    write(h.data(), h.data() + h.size());
}

void CsvWriter::frame(const FrameResult& r) {
    char* const line = line_.data();
    // The columns every channel's row shares: frame index and start time.
    char* p = format_int(line, r.index);
    *p++ = ',';
    p = format_time(p, r.startTime);
    *p++ = ',';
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

int write_band_table(FILE* out, const std::vector<BandEdges>& bands) {
    std::string text = "band,first_line,last_line,low_hz,high_hz\n";
    char num[32];
    for (size_t b = 0; b < bands.size(); ++b) {
        text += std::to_string(b) + ',' + std::to_string(bands[b].firstLine) + ',' + std::to_string(bands[b].lastLine);
        for (double hz : {bands[b].lowHz, bands[b].highHz}) {
            text += ',';
            text.append(num, std::to_chars(num, num + sizeof num, hz).ptr);
        }
        text += '\n';
    }
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) return errno != 0 ? errno : EIO;
    return 0;
}
