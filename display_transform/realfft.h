// In-place single-precision radix-2 FFT of the display spectrum: a complex
// transform of interleaved data and the real transform built on it.
#pragma once

#include <cstdint>

// Real transform of 2n real samples, in place in x[0 .. 2n-1]. n must be a
// power of two (n >= 2); nothing checks it.
//
// Forward (direction != 0): x becomes the packed spectrum
//     S[k] = (1 / 2n) * sum_m s[m] * exp(+2*pi*i*k*m / 2n)
// (positive exponent, scaled by 1 / 2n): x[0] = S[0] (DC), x[1] = S[n]
// (half the sampling rate), x[2k], x[2k+1] = Re, Im of S[k] for k = 1 .. n-1.
// Inverse (direction == 0): takes a packed spectrum back to the 2n samples.
// No state, so calls on different data may run in parallel; no allocation,
// no tables: the twiddle factors come from a single-precision recurrence
// seeded by double sines, and the results are bit for bit those of the plain
// one-butterfly-at-a-time radix-2 algorithm (the SIMD lanes repeat its float
// operations).
void rfft(float* x, int64_t n, int direction);

// Complex transform of n interleaved points (2n floats), in place.
// Forward (direction != 0): X[k] = (1 / 2n) * sum_m z[m] * exp(+2*pi*i*k*m / n).
// Inverse (direction == 0): z[m] = 2 * sum_k X[k] * exp(-2*pi*i*k*m / n).
void cfft(float* x, int64_t n, int direction);

// Permutes the complex pairs of x (count floats, count / 2 a power of two)
// into bit-reversed order of their pair index.
void bit_reverse(float* x, int64_t count);
