// Periodic analysis windows for the display side (spectrum and time trace),
// and in-place windowing. The model builds its own windows.
#pragma once

#include <cstdint>

// Each generator writes w[0 .. N-1] with a periodic window (divisor N, not
// N - 1): w[0] is the foot, the peak sits at N / 2 for even N. The phase is a
// running double-precision sum of 2*pi / N, each value is evaluated in double
// and rounded to float. N = 0 writes nothing. No allocation; w is the caller's.
// Values, in this order of evaluation (which fixes the float results):
void hanning(float* w, uint64_t N);   // 0.5 * (1 - cos phi)
void hamming(float* w, uint64_t N);   // 0.54 + (-0.46 * cos phi)
void blackman(float* w, uint64_t N);  // ((-0.5 * cos phi) + 0.42) + 0.08 * cos(phi + phi)

// data[i] = window[i] * data[i] for i < N, in single precision. No
// normalisation, no allocation.
void apply_window(float* data, const float* window, uint64_t N);
