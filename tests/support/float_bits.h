// Bit-level comparison of floats for the tests that pin exact results: a
// value's bits, and the first element where two results differ in them.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

inline uint32_t bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Index of the first float whose bits differ, or -1 when all are identical.
inline int64_t firstBitDifference(const std::vector<float>& a, const std::vector<float>& b) {
    for (size_t i = 0; i < a.size(); ++i)
        if (bits(a[i]) != bits(b[i])) return static_cast<int64_t>(i);
    return -1;
}
