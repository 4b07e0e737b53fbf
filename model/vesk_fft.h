// The model's complex FFT engine: one power-of-two length per engine, split
// layout (n real parts followed by n imaginary parts), transformed in place.
#pragma once

#include <cstdint>

// Usage: VeskFFT fft(2048); fft.FFT(buf); where buf holds 2n floats:
// buf[m] = Re x[m], buf[n + m] = Im x[m], m = 0 .. n-1.
//
// FFT:  X[k] = sum_m x[m] * exp(-2*pi*i*k*m / n), unscaled, natural order.
// IFFT: x[m] = (1/n) * sum_k X[k] * exp(+2*pi*i*k*m / n).
// All butterfly arithmetic is single precision; the twiddle tables are
// computed once, in double, by the constructor.
//
// The constructor validates n (a power of two from 8 to 2^30, the largest
// that the 32-bit length holds; anything else throws std::invalid_argument
// naming the length) and allocates everything.
// FFT and IFFT allocate nothing. One engine transforms one buffer at a time
// (it owns one scratch buffer): not safe to call from two threads at once.
class VeskFFT {
public:
    explicit VeskFFT(long n);
    ~VeskFFT();
    VeskFFT(const VeskFFT&) = delete;
    VeskFFT& operator=(const VeskFFT&) = delete;

    void FFT(float* buf);
    void IFFT(float* buf);
    // FFT of a real signal: buf[n .. 2n) is not read, as if it held +0, and
    // the result is bit for bit FFT's of that buffer. On a processor with
    // AVX its middle stages run eight lanes wide (the same operations per
    // lane); FFT and IFFT, the model's, keep the four-lane code throughout.
    void FFTOfReal(float* buf);
    // The line powers of a real signal's FFT: power[k] = re^2 + im^2 of
    // FFTOfReal(buf)'s line k for k < n/2, bit for bit, each formed as
    // re * re + im * im in single precision. buf[0 .. n) holds the signal;
    // buf[n .. 2n) is not read; all 2n floats are left as scratch. With AVX
    // (n >= 64) every stage runs eight lanes wide and only the lines below
    // n/2 are put in natural order.
    void PowerOfReal(float* buf, float* power);

private:
    float* cosTable;    // size entries: -(float)cos(theta), bit-reversed order
    float* sinTable;    // size entries: (float)sin(-theta), bit-reversed order
    float* workBuffer;  // 2 * size floats of scratch, nothing kept between calls
    int32_t size;       // transform length n
    int64_t stages;     // log2(n)
};
