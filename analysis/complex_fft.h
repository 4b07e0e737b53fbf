// A radix-2 complex FFT in double precision, for the cross-correlation that
// aligns two signals. Owns its twiddle table.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

// Usage: ComplexFFT fft(1 << 19); fft.forward(z); where z holds n complex
// values in natural order.
//
// forward: Z[k] = sum_m z[m] * exp(-2*pi*i*k*m / n), unscaled.
// inverse: z[m] = sum_k Z[k] * exp(+2*pi*i*k*m / n), unscaled: forward then
// inverse multiplies by n.
// All arithmetic is double precision; the twiddles are cos and sin of
// 2*pi*k/n, evaluated for angles up to pi/4 and made from those by exact
// symmetries beyond, each part within 2e-16 of its true value (factor()).
// The error of a transform
// grows as log2(n) roundings: some 1e-15 of the input's root-mean-square
// per value for the sizes used here.
//
// The constructor validates n (a power of two from 1 to 2^30; anything else
// throws std::invalid_argument naming it) and allocates n/2 twiddles.
// forward and inverse work in place, allocate nothing and change no member:
// one engine may transform several buffers from several threads at once.
class ComplexFFT {
public:
    explicit ComplexFFT(size_t n);

    size_t size() const { return n_; }
    // exp(-2*pi*i*k/n) as the transforms use it, k < n/2; the inverse's
    // factors are its conjugates.
    std::complex<double> factor(size_t k) const { return twiddle_[k]; }

    void forward(std::complex<double>* z) const { transform(z, n_, false); }
    void inverse(std::complex<double>* z) const { transform(z, n_, true); }
    // The inverse of the spectrum of a real signal c, at half the cost:
    // z[0 .. n/2] holds C[0 .. n/2] (the rest is conj(C[n - k]) and is not
    // read); on return z[p] = c[2p] + i c[2p + 1] for p < n/2, unscaled as
    // inverse() is, and z[n/2] is left as it was. The rounding differs from
    // inverse()'s by a few ulps of the signal's size. n >= 2
    // (std::logic_error otherwise).
    void inverse_real(std::complex<double>* z) const;

private:
    // Values of one block whose passes run while it stays in cache (512 KiB).
    static constexpr size_t kCacheBlock = size_t{1} << 15;

    // Of the first n values of z, n a power of two up to n_: the twiddles
    // of a shorter transform are every (n_/n)-th of the table.
    void reorder(std::complex<double>* z, size_t n) const;
    void transform(std::complex<double>* z, size_t n, bool inverse) const;
    void pass(std::complex<double>* z, size_t count, size_t len, bool inverse) const;
    void passes(std::complex<double>* z, size_t count, size_t first, size_t last, bool inverse) const;

    size_t n_;
    std::vector<std::complex<double>> twiddle_;  // [n/2] exp(-2*pi*i*k/n)
};
