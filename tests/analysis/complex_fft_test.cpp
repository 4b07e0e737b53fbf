// Guards the alignment's double-precision FFT against a direct DFT: forward
// and inverse for every power of two up to 4096, within 1e-13 of the
// signal's size (single precision would miss by 1e-7); the factors against
// long double; bit for bit against a plain transcription of the radix-2
// transform (swap loop, one pass after the other, scalar butterflies) up to
// the alignment's sizes, so that its faster reorder and vector passes change
// no rounding; the real inverse at half the size; and the refused lengths.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "analysis/complex_fft.h"
#include "tests/support/dft_oracle.h"

namespace {

std::vector<std::complex<double>> random_values(size_t n, uint32_t seed) {
    std::vector<std::complex<double>> z(n);
    for (auto& v : z) {
        seed = seed * 1664525u + 1013904223u;
        const double re = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
        seed = seed * 1664525u + 1013904223u;
        v = {re, static_cast<double>(seed >> 8) / 8388608.0 - 1.0};
    }
    return z;
}

TEST(ComplexFFT, MatchesTheDirectDftBothWays) {
    for (size_t n = 1; n <= 4096; n <<= 1) {
        const ComplexFFT fft(n);
        for (const bool inverse : {false, true}) {
            const std::vector<std::complex<double>> z = random_values(n, static_cast<uint32_t>(n) + inverse);
            const std::vector<std::complex<double>> want = dft(z, inverse ? +1 : -1);
            std::vector<std::complex<double>> got = z;
            if (inverse)
                fft.inverse(got.data());
            else
                fft.forward(got.data());
            double worst = 0.0;
            for (size_t k = 0; k < n; ++k) worst = std::max(worst, std::abs(got[k] - want[k]));
            // Each output is a sum of n values of magnitude up to sqrt(2).
            EXPECT_LT(worst, 1e-13 * std::sqrt(static_cast<double>(n)) * std::sqrt(2.0))
                << "n " << n << (inverse ? " inverse" : " forward");
        }
    }
}

// Every factor against cos and sin in long double: within 2e-16 in each
// part (a factor rounded to single precision misses by 1e-8).
TEST(ComplexFFT, FactorsAreTheRootsOfUnityToDoublePrecision) {
    for (size_t n : {size_t{2}, size_t{4}, size_t{8}, size_t{64}, size_t{1} << 18}) {
        const ComplexFFT fft(n);
        double worst = 0.0;
        for (size_t k = 0; k < n / 2; ++k) {
            const long double a = -2.0L * 3.14159265358979323846264338327950288L * k / n;
            const std::complex<double> w = fft.factor(k);
            worst = std::max({worst, static_cast<double>(std::fabs(w.real() - std::cos(a))),
                              static_cast<double>(std::fabs(w.imag() - std::sin(a)))});
        }
        EXPECT_LT(worst, 2e-16) << "n " << n;
    }
}

// The decimation-in-time transform written out as a textbook does, with the
// engine's factors (checked above), so that what is compared is the passes.
void plain_transform(std::vector<std::complex<double>>& z, bool inverse, const ComplexFFT& fft) {
    const size_t n = z.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j |= bit;
        if (i < j) std::swap(z[i], z[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1)
        for (size_t start = 0; start < n; start += len)
            for (size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> w = fft.factor(k * (n / len));
                const double wr = w.real(), wi = (inverse ? -1.0 : 1.0) * w.imag();
                std::complex<double>& lo = z[start + k];
                std::complex<double>& hi = z[start + k + len / 2];
                const double tr = wr * hi.real() - wi * hi.imag();
                const double ti = wr * hi.imag() + wi * hi.real();
                hi = {lo.real() - tr, lo.imag() - ti};
                lo = {lo.real() + tr, lo.imag() + ti};
            }
}

TEST(ComplexFFT, BitIdenticalToThePlainTranscription) {
    for (size_t n = 1; n <= (size_t{1} << 18); n <<= 1) {
        const ComplexFFT fft(n);
        for (const bool inverse : {false, true}) {
            std::vector<std::complex<double>> want = random_values(n, static_cast<uint32_t>(3 * n) + inverse);
            std::vector<std::complex<double>> got = want;
            plain_transform(want, inverse, fft);
            if (inverse)
                fft.inverse(got.data());
            else
                fft.forward(got.data());
            size_t differ = 0;
            for (size_t k = 0; k < n; ++k) differ += std::memcmp(&got[k], &want[k], sizeof got[k]) != 0;
            EXPECT_EQ(differ, 0u) << "n " << n << (inverse ? " inverse" : " forward");
        }
    }
}

// The real inverse against the direct DFT's inverse of a real signal's
// spectrum: even samples in the real parts, odd ones in the imaginary; the
// values above n/2 are never read (NaN there), z[n/2] is left alone.
TEST(ComplexFFT, RealInverseGivesTheRealSignalAtHalfTheSize) {
    for (size_t n = 2; n <= 4096; n <<= 1) {
        std::vector<std::complex<double>> x = random_values(n, static_cast<uint32_t>(5 * n));
        for (auto& v : x) v = {v.real(), 0.0};
        const std::vector<std::complex<double>> spectrum = dft(x, -1);
        std::vector<std::complex<double>> z = spectrum;
        for (size_t k = n / 2 + 1; k < n; ++k) z[k] = {std::nan(""), std::nan("")};
        ComplexFFT(n).inverse_real(z.data());
        double worst = 0.0;
        for (size_t p = 0; p < n / 2; ++p) {
            worst = std::max(worst, std::abs(z[p].real() - static_cast<double>(n) * x[2 * p].real()));
            worst = std::max(worst, std::abs(z[p].imag() - static_cast<double>(n) * x[2 * p + 1].real()));
        }
        // Each output is n times a sum of n values of magnitude up to 1.
        EXPECT_LT(worst, 1e-13 * static_cast<double>(n) * std::sqrt(static_cast<double>(n))) << "n " << n;
        EXPECT_EQ(std::memcmp(&z[n / 2], &spectrum[n / 2], sizeof z[0]), 0) << "n " << n;
    }
    std::complex<double> one{1.0, 0.0};
    EXPECT_THROW(ComplexFFT(1).inverse_real(&one), std::logic_error);
}

TEST(ComplexFFT, RefusesLengthsThatAreNotPowersOfTwo) {
    for (size_t n : {size_t{0}, size_t{3}, size_t{1000}, size_t{6144}, (size_t{1} << 30) + 1, size_t{1} << 31})
        EXPECT_THROW(ComplexFFT{n}, std::invalid_argument) << n;
}

}  // namespace
