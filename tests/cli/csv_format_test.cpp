// Guards the CSV number text: format_float writes exactly what printf's
// "%.9g" writes, and that text reads back (strtof) to the same float, over
// random bit patterns, the edges of every binade (subnormals, the largest
// float, signed zeros, infinities, NaN), decimal edges and exact ties; format_time writes exactly "%.6f"
// for frame start times of any length of file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "analysis/csv_writer.h"
#include "tests/support/float_bits.h"

namespace {

float from_bits(uint32_t u) {
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

std::vector<float> floats_to_check() {
    std::vector<float> v;
    // Random bit patterns: every sign, exponent and mantissa alike.
    uint64_t s = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 1000000; ++i) {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        v.push_back(from_bits(static_cast<uint32_t>(s >> 16)));
    }
    // Each binade's ends and their neighbours, both signs.
    for (uint32_t e = 0; e < 256; ++e)
        for (uint32_t m : {0u, 1u, 2u, 0x3FFFFFu, 0x400000u, 0x7FFFFEu, 0x7FFFFFu})
            for (uint32_t sign : {0u, 0x80000000u}) v.push_back(from_bits(sign | e << 23 | m));
    // Decimal edges, where "%.9g" switches between fixed and exponent form
    // and where rounding carries into a new digit.
    for (int p = -45; p <= 38; ++p)
        for (double m : {1.0, 9.99999999, 9.999999995, 5.0, 1.00000001}) {
            const float f = static_cast<float>(m * std::pow(10.0, p));
            v.insert(v.end(), {f, std::nextafter(f, 0.0f), std::nextafter(f, INFINITY)});
        }
    // Exact ties at the tenth digit, which printf rounds to even: m * 2^(-1-p)
    // with m odd and m * 5^p of ten digits has a last digit 5.
    for (int p = 1; p <= 12; ++p) {
        const double five = std::pow(5.0, p);
        for (uint32_t m = static_cast<uint32_t>(1e9 / five) | 1u; m < (1u << 24) && m * five < 1e10; m += 2 * 997)
            for (float sign : {1.0f, -1.0f}) v.push_back(sign * std::ldexp(static_cast<float>(m), -1 - p));
    }
    return v;
}

TEST(CsvNumbers, FloatsPrintAsPrintfAndReadBack) {
    char mine[kFloatRoom], theirs[64];
    int64_t checked = 0;
    for (float f : floats_to_check()) {
        char* end = format_float(mine, f);
        ASSERT_LE(end - mine, kMaxFloatChars);
        const std::string text(mine, end);
        std::snprintf(theirs, sizeof theirs, "%.9g", f);
        ASSERT_EQ(text, theirs) << "bits " << std::hex << bits(f);
        if (!std::isnan(f)) {
            ASSERT_EQ(bits(std::strtof(text.c_str(), nullptr)), bits(f)) << text;
        }
        ++checked;
    }
    EXPECT_GT(checked, 1000000);
}

TEST(CsvNumbers, TimesPrintAsPrintfWithSixDecimals) {
    char mine[kMaxTimeChars + 1], theirs[64];
    const int rates[] = {8000, 11025, 44100, 48000, 96000};
    uint64_t s = 12345;
    for (int i = 0; i < 200000; ++i) {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        const int rate = rates[(s >> 33) % 5];
        const int hop = 1 + static_cast<int>((s >> 40) % 2048);
        // Frame indices up to some 10^11: files of centuries at hop 2048.
        const int64_t frame = static_cast<int64_t>((s >> 20) % 100000000000ull) >> (i % 37);
        const double t = static_cast<double>(frame * hop) / rate;
        char* end = format_time(mine, t);
        ASSERT_LE(end - mine, kMaxTimeChars);
        std::snprintf(theirs, sizeof theirs, "%.6f", t);
        ASSERT_EQ(std::string(mine, end), theirs) << frame << " " << hop << " " << rate;
    }
}

}  // namespace
