// The model's FFT engine's eight-lane code, for a processor with AVX; the
// callers (vesk_fft.cpp) check that it has it.
#pragma once

#include <cstdint>

namespace vesk_avx {

// The stages with span >= 8 on the split work buffer (wre, wim), from span
// down: eight butterflies a step, bit for bit the four-lane stages'. Leaves
// span and groups at the first stage it did not run.
void wideStages(float* wre, float* wim, const float* cosTable, const float* sinTable, float sinSign, int64_t& span,
                int64_t& groups);

// The forward transform of the real frame buf[0 .. n) straight to the
// powers of lines 0 .. n/2-1 (see VeskFFT::PowerOfReal); work holds 2n
// floats; n >= 64.
void realPower(float* buf, float* work, const float* cosTable, const float* sinTable, int64_t n, float* power);

}  // namespace vesk_avx
