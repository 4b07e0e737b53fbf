// Magnitude of one bin of the display spectrum, as the dB layer of the
// waterfall takes it.
#pragma once

#include <cmath>
#include <cstdint>

// Bin i of a packed spectrum (interleaved re, im): the sum of squares in
// single precision, its root in double.
inline double display_bin_magnitude(const float* spectrum, int64_t i) {
    const float re = spectrum[2 * i];
    const float im = spectrum[2 * i + 1];
    const float power = re * re + im * im;
    return std::sqrt(static_cast<double>(power));
}
