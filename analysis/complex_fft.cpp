// The iterative decimation-in-time transform: bit-reversed reordering, then
// log2(n) passes of butterflies over the one twiddle table.
#include "analysis/complex_fft.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

constexpr size_t kMaxSize = size_t{1} << 30;

}  // namespace

ComplexFFT::ComplexFFT(size_t n) : n_(n) {
    if (n == 0 || n > kMaxSize || (n & (n - 1)) != 0)
        throw std::invalid_argument("ComplexFFT: length " + std::to_string(n) +
                                    "; it must be a power of two from 1 to 2^30");
    twiddle_.resize(n / 2);
    const double step = -2.0 * M_PI / static_cast<double>(n);
    for (size_t k = 0; k < n / 2; ++k) {
        const double a = step * static_cast<double>(k);
        twiddle_[k] = {std::cos(a), std::sin(a)};
    }
}

void ComplexFFT::transform(std::complex<double>* z, bool inverse) const {
    const size_t n = n_;
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j |= bit;
        if (i < j) std::swap(z[i], z[j]);
    }
    // The passes of blocks up to kCacheBlock values run block by block, each
    // block's passes while it is in cache; only the larger ones sweep the
    // whole buffer. The order of the butterflies, and so every rounding, is
    // that of the plain pass-by-pass loop.
    const size_t block = std::min(n, kCacheBlock);
    for (size_t first = 0; first < n; first += block)
        for (size_t len = 2; len <= block; len <<= 1) pass(z + first, block, len, inverse);
    for (size_t len = 2 * block; len <= n; len <<= 1) pass(z, n, len, inverse);
}

// Blocks of `len` made from pairs of blocks of len / 2 over z[0 .. count):
// the twiddle of butterfly k in such a block is exp(-+2*pi*i*k/len) =
// twiddle_[k * n/len]. The products are written out (no std::complex
// operator*, whose NaN recovery the compiler may not inline).
void ComplexFFT::pass(std::complex<double>* z, size_t count, size_t len, bool inverse) const {
    const double sign = inverse ? -1.0 : 1.0;
    const size_t half = len / 2, stride = n_ / len;
    for (size_t start = 0; start < count; start += len)
        for (size_t k = 0; k < half; ++k) {
            const double wr = twiddle_[k * stride].real(), wi = sign * twiddle_[k * stride].imag();
            std::complex<double>& lo = z[start + k];
            std::complex<double>& hi = z[start + k + half];
            const double tr = wr * hi.real() - wi * hi.imag();
            const double ti = wr * hi.imag() + wi * hi.real();
            hi = {lo.real() - tr, lo.imag() - ti};
            lo = {lo.real() + tr, lo.imag() + ti};
        }
}
