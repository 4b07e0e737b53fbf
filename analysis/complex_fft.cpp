// The iterative decimation-in-time transform: bit-reversed reordering, then
// log2(n) passes of butterflies over the one twiddle table.
#include "analysis/complex_fft.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

constexpr size_t kMaxSize = size_t{1} << 30;

// The butterflies of a pass two at a time in AVX registers, each lane doing
// the scalar pass's double operations in its order (the product's two
// halves by addsub: wr*hr - wi*hi and wr*hi + wi*hr), so the bits are the
// scalar pass's. No fused multiply-add: the target enables AVX alone.
// w = [wr0 wi0 wr1 wi1] times h = [hr0 hi0 hr1 hi1], flip: the sign bits
// given to the factors' sines.
__attribute__((target("avx"))) inline __m256d product(__m256d w, __m256d h, __m256d flip) {
    const __m256d wr = _mm256_movedup_pd(w);
    const __m256d wi = _mm256_xor_pd(_mm256_permute_pd(w, 0xF), flip);
    return _mm256_addsub_pd(_mm256_mul_pd(wr, h), _mm256_mul_pd(wi, _mm256_permute_pd(h, 0x5)));
}

__attribute__((target("avx"))) void pass_avx(std::complex<double>* z, size_t count, size_t len, bool inverse,
                                             const std::complex<double>* twiddle, size_t stride) {
    double* d = reinterpret_cast<double*>(z);
    // Negating the sine (the inverse's conjugate factors) flips its sign bit,
    // as the scalar pass's multiplication by -1 does.
    const __m256d flip =
        _mm256_set_pd(inverse ? -0.0 : 0.0, inverse ? -0.0 : 0.0, inverse ? -0.0 : 0.0, inverse ? -0.0 : 0.0);
    const size_t half = len / 2;
    if (half == 1) {
        // Blocks of two: z[2m] and z[2m + 1], two blocks a step, one factor.
        const __m128d w1 = _mm_loadu_pd(reinterpret_cast<const double*>(twiddle));
        const __m256d w = _mm256_insertf128_pd(_mm256_castpd128_pd256(w1), w1, 1);
        for (size_t i = 0; i < count; i += 4) {
            const __m256d a = _mm256_loadu_pd(d + 2 * i), b = _mm256_loadu_pd(d + 2 * i + 4);
            const __m256d lo = _mm256_permute2f128_pd(a, b, 0x20), hi = _mm256_permute2f128_pd(a, b, 0x31);
            const __m256d t = product(w, hi, flip);
            const __m256d newLo = _mm256_add_pd(lo, t), newHi = _mm256_sub_pd(lo, t);
            _mm256_storeu_pd(d + 2 * i, _mm256_permute2f128_pd(newLo, newHi, 0x20));
            _mm256_storeu_pd(d + 2 * i + 4, _mm256_permute2f128_pd(newLo, newHi, 0x31));
        }
        return;
    }
    const double* tw = reinterpret_cast<const double*>(twiddle);
    for (size_t start = 0; start < count; start += len)
        for (size_t k = 0; k < half; k += 2) {
            const __m256d w = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(tw + 2 * k * stride)),
                                                   _mm_loadu_pd(tw + 2 * (k + 1) * stride), 1);
            double* lo = d + 2 * (start + k);
            double* hi = lo + 2 * half;
            const __m256d t = product(w, _mm256_loadu_pd(hi), flip);
            const __m256d l = _mm256_loadu_pd(lo);
            _mm256_storeu_pd(hi, _mm256_sub_pd(l, t));
            _mm256_storeu_pd(lo, _mm256_add_pd(l, t));
        }
}

// Factors `at` and `at + step` of the table, as one register.
__attribute__((target("avx"))) inline __m256d factors(const double* tw, size_t at, size_t step) {
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(tw + 2 * at)), _mm_loadu_pd(tw + 2 * (at + step)),
                                1);
}

// Passes len and 2 len at once (len >= 4), over blocks of 2 len: for k <
// len/2, the values A, B, C, D at k, k + len/2, k + len, k + 3len/2 take
// (A, B) and (C, D) with factor k of len, then (A, C) with factor k of 2 len
// and (B, D) with factor k + len/2 of 2 len, in registers, two k a step.
// Each value meets the same butterflies in the same order as in the two
// passes one after the other, so the same bits, with half the trips
// through memory.
__attribute__((target("avx"))) void pass_pair_avx(std::complex<double>* z, size_t count, size_t len, bool inverse,
                                                  const std::complex<double>* twiddle, size_t stride) {
    double* d = reinterpret_cast<double*>(z);
    const __m256d flip =
        _mm256_set_pd(inverse ? -0.0 : 0.0, inverse ? -0.0 : 0.0, inverse ? -0.0 : 0.0, inverse ? -0.0 : 0.0);
    const double* tw = reinterpret_cast<const double*>(twiddle);
    const size_t half = len / 2, inner = stride / 2;  // inner: the table step of 2 len
    for (size_t start = 0; start < count; start += 2 * len)
        for (size_t k = 0; k < half; k += 2) {
            double* a = d + 2 * (start + k);
            double* b = a + 2 * half;
            double* c = a + 2 * len;
            double* e = c + 2 * half;
            const __m256d w1 = factors(tw, k * stride, stride);
            const __m256d w2 = factors(tw, k * inner, inner), w3 = factors(tw, (k + half) * inner, inner);
            __m256d va = _mm256_loadu_pd(a), vb = _mm256_loadu_pd(b);
            __m256d vc = _mm256_loadu_pd(c), ve = _mm256_loadu_pd(e);
            const __m256d tb = product(w1, vb, flip), te = product(w1, ve, flip);
            vb = _mm256_sub_pd(va, tb);
            va = _mm256_add_pd(va, tb);
            ve = _mm256_sub_pd(vc, te);
            vc = _mm256_add_pd(vc, te);
            const __m256d tc = product(w2, vc, flip), tf = product(w3, ve, flip);
            _mm256_storeu_pd(c, _mm256_sub_pd(va, tc));
            _mm256_storeu_pd(a, _mm256_add_pd(va, tc));
            _mm256_storeu_pd(e, _mm256_sub_pd(vb, tf));
            _mm256_storeu_pd(b, _mm256_add_pd(vb, tf));
        }
}

bool has_avx() {
    static const bool avx = __builtin_cpu_supports("avx");
    return avx;
}

}  // namespace

ComplexFFT::ComplexFFT(size_t n) : n_(n) {
    if (n == 0 || n > kMaxSize || (n & (n - 1)) != 0)
        throw std::invalid_argument("ComplexFFT: length " + std::to_string(n) +
                                    "; it must be a power of two from 1 to 2^30");
    twiddle_.resize(n / 2);
    // cos and sin only up to an eighth of the circle; the rest by the
    // exact identities exp(-i(pi/2 - a)) = -i conj(exp(-ia)) and
    // exp(-i(a + pi/2)) = -i exp(-ia), which swap and negate parts.
    const size_t eighth = n / 8, quarter = n / 4;
    const double step = -2.0 * M_PI / static_cast<double>(n);
    for (size_t k = 0; k < (n < 8 ? n / 2 : eighth + 1); ++k) {
        const double a = step * static_cast<double>(k);
        twiddle_[k] = {std::cos(a), std::sin(a)};
    }
    if (n < 8) return;
    for (size_t k = eighth + 1; k <= quarter; ++k) {
        const std::complex<double> w = twiddle_[quarter - k];
        twiddle_[k] = {-w.imag(), -w.real()};
    }
    for (size_t k = quarter + 1; k < n / 2; ++k) {
        const std::complex<double> w = twiddle_[k - quarter];
        twiddle_[k] = {w.imag(), -w.real()};
    }
}

// Every value to its bit-reversed index, each pair swapped once. Beyond 2^8
// values, index i = (a, b, c), a and c of kEdge bits each, goes to (rev c,
// rev b, rev a): for each middle b, the rows (a, b, *) and (rev c, rev b, *)
// of 2^kEdge neighbours are swapped while their few cache lines stay in
// cache, instead of one random access per value.
void ComplexFFT::reorder(std::complex<double>* z, size_t n) const {
    int bits = 0;
    while ((size_t{1} << bits) < n) ++bits;
    constexpr int kEdge = 4;
    if (bits < 2 * kEdge) {
        for (size_t i = 1, j = 0; i < n; ++i) {
            size_t bit = n >> 1;
            for (; j & bit; bit >>= 1) j ^= bit;
            j |= bit;
            if (i < j) std::swap(z[i], z[j]);
        }
        return;
    }
    auto reversed = [](size_t v, int width) {
        size_t r = 0;
        for (int b = 0; b < width; ++b, v >>= 1) r = r << 1 | (v & 1);
        return r;
    };
    const int middle = bits - 2 * kEdge;
    constexpr size_t edge = size_t{1} << kEdge;
    size_t revEdge[edge];
    for (size_t v = 0; v < edge; ++v) revEdge[v] = reversed(v, kEdge);
    const int high = middle + kEdge;
    for (size_t b = 0; b < (size_t{1} << middle); ++b) {
        const size_t rb = reversed(b, middle);
        for (size_t a = 0; a < edge; ++a) {
            const size_t row = a << high | b << kEdge;
            const size_t target = rb << kEdge | revEdge[a];
            for (size_t c = 0; c < edge; ++c) {
                const size_t i = row | c, j = revEdge[c] << high | target;
                if (i < j) std::swap(z[i], z[j]);
            }
        }
    }
}

void ComplexFFT::transform(std::complex<double>* z, size_t n, bool inverse) const {
    reorder(z, n);
    // The passes of blocks up to kCacheBlock values run block by block, each
    // block's passes while it is in cache; only the larger ones sweep the
    // whole buffer. The order of the butterflies, and so every rounding, is
    // that of the plain pass-by-pass loop.
    const size_t block = std::min(n, kCacheBlock);
    for (size_t first = 0; first < n; first += block) passes(z + first, block, 2, block, inverse);
    passes(z, n, 2 * block, n, inverse);
}

// Passes first, 2 first, .. last over z[0 .. count), two at a time where
// the processor has AVX.
void ComplexFFT::passes(std::complex<double>* z, size_t count, size_t first, size_t last, bool inverse) const {
    size_t len = first;
    if (len == 2 && len <= last) {
        pass(z, count, len, inverse);
        len <<= 1;
    }
    if (count >= 4 && has_avx())
        for (; 2 * len <= last; len <<= 2) pass_pair_avx(z, count, len, inverse, twiddle_.data(), n_ / len);
    for (; len <= last; len <<= 1) pass(z, count, len, inverse);
}

// With c real, C[k + n/2] = conj(C[n/2 - k]), and the even and the odd
// samples are the inverses of n/2 points of E[k] = C[k] + C[k + n/2] and
// O[k] = (C[k] - C[k + n/2]) exp(+2*pi*i*k/n): one transform of E + iO
// gives both, as its real and imaginary parts. Pairs k and n/2 - k are
// formed together, in place.
void ComplexFFT::inverse_real(std::complex<double>* z) const {
    const size_t n = n_, half = n / 2;
    if (n < 2) throw std::logic_error("ComplexFFT::inverse_real: length " + std::to_string(n) + "; it needs 2 or more");
    // exp(+2*pi*i*k/n) = conj(twiddle_[k]); for n/2 - k it is -twiddle_[k].
    auto packed = [](std::complex<double> a, std::complex<double> b, std::complex<double> w) {
        const std::complex<double> bc = std::conj(b);
        const double er = a.real() + bc.real(), ei = a.imag() + bc.imag();
        const double dr = a.real() - bc.real(), di = a.imag() - bc.imag();
        const double orr = dr * w.real() - di * w.imag(), oi = dr * w.imag() + di * w.real();
        return std::complex<double>(er - oi, ei + orr);
    };
    const std::complex<double> c0 = z[0], cHalf = z[half];
    z[0] = packed(c0, cHalf, {1.0, 0.0});
    for (size_t k = 1; 2 * k <= half; ++k) {
        const std::complex<double> a = z[k], b = z[half - k];
        const std::complex<double> w = std::conj(twiddle_[k]);
        z[k] = packed(a, b, w);
        if (2 * k != half) z[half - k] = packed(b, a, -twiddle_[k]);
    }
    transform(z, half, true);
}

// Blocks of `len` made from pairs of blocks of len / 2 over z[0 .. count):
// the twiddle of butterfly k in such a block is exp(-+2*pi*i*k/len) =
// twiddle_[k * n/len]. The products are written out (no std::complex
// operator*, whose NaN recovery the compiler may not inline).
void ComplexFFT::pass(std::complex<double>* z, size_t count, size_t len, bool inverse) const {
    const size_t half = len / 2, stride = n_ / len;
    if (count >= 4 && has_avx()) {
        pass_avx(z, count, len, inverse, twiddle_.data(), stride);
        return;
    }
    const double sign = inverse ? -1.0 : 1.0;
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
