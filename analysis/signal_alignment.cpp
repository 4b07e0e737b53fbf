// The loudest-excerpt scan, the two real signals packed into one complex
// transform, and the search over lags of the normalised correlation.
#include "analysis/signal_alignment.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

size_t transform_size(int rate) {
    const double need = (kMinExcerptSeconds + 2.0 * kMaxDelaySeconds) * rate;
    size_t n = 1;
    while (static_cast<double>(n) < need) n <<= 1;
    return n;
}

// A sample as the sums take it: one that is not finite (NaN, an infinity)
// counts as 0, as in the noise; x - x is 0 for every finite x alone.
inline double sample(float v) {
    const double x = static_cast<double>(v);
    return x - x == 0.0 ? x : 0.0;
}

#if defined(__SSE2__)
// The channel sums of four frames from p (1 or 2 channels), as sample()
// and a sum over the channels form them: frames 0 and 1 in x01, 2 and 3 in
// x23.
inline void channel_sums4(const float* p, size_t channels, __m128d& x01, __m128d& x23) {
    auto finite = [](__m128d x) { return _mm_and_pd(x, _mm_cmpeq_pd(_mm_sub_pd(x, x), _mm_setzero_pd())); };
    if (channels == 2) {
        const __m128 a = _mm_loadu_ps(p), b = _mm_loadu_ps(p + 4);
        const __m128d f0 = finite(_mm_cvtps_pd(a)), f1 = finite(_mm_cvtps_pd(_mm_movehl_ps(a, a)));
        const __m128d f2 = finite(_mm_cvtps_pd(b)), f3 = finite(_mm_cvtps_pd(_mm_movehl_ps(b, b)));
        x01 = _mm_add_pd(_mm_unpacklo_pd(f0, f1), _mm_unpackhi_pd(f0, f1));
        x23 = _mm_add_pd(_mm_unpacklo_pd(f2, f3), _mm_unpackhi_pd(f2, f3));
    } else {
        const __m128 a = _mm_loadu_ps(p);
        x01 = finite(_mm_cvtps_pd(a));
        x23 = finite(_mm_cvtps_pd(_mm_movehl_ps(a, a)));
    }
}
#endif

// Lag energies below this share of the largest count as none: the sliding
// sums carry rounding of order 1e-16 of the largest, and the transform's
// correlations of order 1e-15 of the signals' norms, so that a span of
// digital silence next to loud ones could otherwise show any ratio.
constexpr double kEnergyFloor = 1e-9;

}  // namespace

DelayFinder::DelayFinder(int sampleRate, int channels)
    : channels_(channels),
      maxLag_(static_cast<int64_t>(std::llround(kMaxDelaySeconds * std::max(sampleRate, 1)))),
      excerpt_(static_cast<int64_t>(transform_size(std::max(sampleRate, 1))) - 2 * maxLag_),
      fft_(transform_size(std::max(sampleRate, 1))),
      z_(fft_.size()),
      lagEnergy_(static_cast<size_t>(2 * maxLag_ + 1)),
      ring_(static_cast<size_t>(std::max<int64_t>(excerpt_ / kScanBlock, 1))) {
    if (sampleRate <= 0) throw std::invalid_argument("DelayFinder: rate " + std::to_string(sampleRate) + " Hz");
    if (channels != 1 && channels != 2)
        throw std::invalid_argument("DelayFinder: " + std::to_string(channels) + " channels; 1 or 2 are aligned");
}

// Block by block: sample p of a block adds its square to partial sum p % 4,
// and the block's energy is (s0 + s1) + (s2 + s3). Four independent sums
// keep the adds from waiting on each other, and since each sample's sum is
// fixed by its place in the block, the energies do not depend on how the
// signal is cut into calls.
void DelayFinder::scan(const float* data, size_t frames) {
    const size_t ch = static_cast<size_t>(channels_);
    auto square = [&](const float* frame) {
        const double x = ch == 2 ? sample(frame[0]) + sample(frame[1]) : sample(frame[0]);
        return x * x;
    };
    for (size_t i = 0; i < frames;) {
        const size_t at = static_cast<size_t>(scanned_ % kScanBlock);
        const size_t n = std::min(frames - i, static_cast<size_t>(kScanBlock) - at);
        const float* p = data + i * ch;
        double s[4] = {partial_[0], partial_[1], partial_[2], partial_[3]};
        size_t j = 0;
        for (; j < n && (at + j) % 4 != 0; ++j) s[(at + j) % 4] += square(p + j * ch);
#if defined(__SSE2__)
        // Two partial sums per register: frames 4m, 4m + 1 in lo, 4m + 2,
        // 4m + 3 in hi.
        __m128d lo = _mm_set_pd(s[1], s[0]), hi = _mm_set_pd(s[3], s[2]);
        for (; j + 4 <= n; j += 4) {
            __m128d x01, x23;
            channel_sums4(p + j * ch, ch, x01, x23);
            lo = _mm_add_pd(lo, _mm_mul_pd(x01, x01));
            hi = _mm_add_pd(hi, _mm_mul_pd(x23, x23));
        }
        _mm_storeu_pd(s, lo);
        _mm_storeu_pd(s + 2, hi);
#endif
        for (; j < n; ++j) s[(at + j) % 4] += square(p + j * ch);
        for (int l = 0; l < 4; ++l) partial_[l] = s[l];
        i += n;
        scanned_ += static_cast<int64_t>(n);
        if (scanned_ % kScanBlock != 0) continue;
        const double block = (partial_[0] + partial_[1]) + (partial_[2] + partial_[3]);
        for (double& v : partial_) v = 0.0;
        // A block is complete: it enters the window, the oldest leaves.
        window_ += block - ring_[ringAt_];
        ring_[ringAt_] = block;
        ringAt_ = (ringAt_ + 1) % ring_.size();
        ++blocks_;
        const int64_t first = blocks_ - static_cast<int64_t>(ring_.size());
        if (first >= 0 && window_ > best_) {
            best_ = window_;
            bestBlock_ = first;
        }
    }
}

int64_t DelayFinder::excerpt_start() const { return best_ < 0.0 ? 0 : bestBlock_ * kScanBlock; }

void DelayFinder::put(int64_t first, const float* data, size_t frames, int64_t windowFirst, int64_t windowLength,
                      bool imaginary) {
    const int64_t from = std::max(first, windowFirst);
    const int64_t to = std::min(first + static_cast<int64_t>(frames), windowFirst + windowLength);
    if (from >= to) return;
    // The values' real or imaginary parts, every second double of z_ (a
    // complex<double> is two doubles, real first).
    double* out = reinterpret_cast<double*>(&z_[static_cast<size_t>(from - windowFirst)]) + (imaginary ? 1 : 0);
    const float* in = data + static_cast<size_t>(from - first) * static_cast<size_t>(channels_);
    const size_t count = static_cast<size_t>(to - from);
    // The channel sum from 0.0, as a loop over the channels forms it (a
    // frame of -0 sums to +0).
    if (channels_ == 2) {
        for (size_t k = 0; k < count; ++k) out[2 * k] = (0.0 + sample(in[2 * k])) + sample(in[2 * k + 1]);
    } else {
        for (size_t k = 0; k < count; ++k) out[2 * k] = 0.0 + sample(in[k]);
    }
}

void DelayFinder::put_reference(int64_t first, const float* data, size_t frames) {
    put(first, data, frames, excerpt_start(), excerpt_, false);
}

void DelayFinder::put_test(int64_t first, const float* data, size_t frames) {
    put(first, data, frames, test_first(), excerpt_ + 2 * maxLag_, true);
}

Alignment DelayFinder::align() {
    const size_t n = z_.size();
    const size_t lags = lagEnergy_.size();
    const size_t length = static_cast<size_t>(excerpt_);
    double refEnergy = 0.0;
    for (size_t i = 0; i < length; ++i) refEnergy += z_[i].real() * z_[i].real();
    // The test span's energy under the excerpt at lag j - M, sliding.
    double e = 0.0;
    for (size_t i = 0; i < length; ++i) e += z_[i].imag() * z_[i].imag();
    double largest = 0.0;
    for (size_t j = 0; j < lags; ++j) {
        lagEnergy_[j] = std::max(e, 0.0);
        largest = std::max(largest, lagEnergy_[j]);
        if (j + 1 < lags) e += z_[j + length].imag() * z_[j + length].imag() - z_[j].imag() * z_[j].imag();
    }

    // One transform of a + i b gives both spectra: A[k] = (Z[k] + conj(Z[-k]))
    // / 2, B[k] = (Z[k] - conj(Z[-k])) / 2i. The correlation sum_i a[i] b[i + j]
    // has the spectrum conj(A) B, real signal so Hermitian: C[-k] = conj(C[k]),
    // and C[0 .. n/2] is all the real inverse reads. C[k] overwrites Z[k],
    // which no later k reads (their mirrors lie above n/2).
    fft_.forward(z_.data());
    for (size_t k = 0; k <= n / 2; ++k) {
        const std::complex<double> z1 = z_[k], z2 = std::conj(z_[(n - k) % n]);
        const std::complex<double> a = 0.5 * (z1 + z2);
        const std::complex<double> d = z1 - z2;
        const std::complex<double> b(0.5 * d.imag(), -0.5 * d.real());
        z_[k] = {a.real() * b.real() + a.imag() * b.imag(), a.real() * b.imag() - a.imag() * b.real()};
    }
    // The correlation at lag j - M is c[j]: z[j / 2]'s real part for even
    // j, its imaginary part for odd.
    fft_.inverse_real(z_.data());

    Alignment best;
    const double scale = 1.0 / static_cast<double>(n);
    for (size_t j = 0; j < lags; ++j) {
        double r = 0.0;
        const double c = j % 2 == 0 ? z_[j / 2].real() : z_[j / 2].imag();
        if (refEnergy > 0.0 && lagEnergy_[j] > kEnergyFloor * largest)
            r = std::clamp(c * scale / std::sqrt(refEnergy * lagEnergy_[j]), -1.0, 1.0);
        if (r > best.correlation) {
            best.delay = static_cast<int64_t>(j) - maxLag_;
            best.correlation = r;
        }
    }
    return best;
}

// Frame f of the whole signal adds to partial sums f % 4, as in the scan.
void CorrelationSum::add(const float* a, const float* b, size_t frames) {
    const size_t ch = static_cast<size_t>(channels_);
    auto scalar = [&](size_t i) {
        double x = sample(a[i * ch]), y = sample(b[i * ch]);
        for (size_t c = 1; c < ch; ++c) {
            x += sample(a[i * ch + c]);
            y += sample(b[i * ch + c]);
        }
        const size_t l = static_cast<size_t>(added_ + static_cast<int64_t>(i)) % 4;
        ab_[l] += x * y;
        aa_[l] += x * x;
        bb_[l] += y * y;
    };
    size_t i = 0;
    for (; i < frames && (added_ + static_cast<int64_t>(i)) % 4 != 0; ++i) scalar(i);
#if defined(__SSE2__)
    __m128d ab[2] = {_mm_loadu_pd(ab_), _mm_loadu_pd(ab_ + 2)};
    __m128d aa[2] = {_mm_loadu_pd(aa_), _mm_loadu_pd(aa_ + 2)};
    __m128d bb[2] = {_mm_loadu_pd(bb_), _mm_loadu_pd(bb_ + 2)};
    for (; i + 4 <= frames; i += 4) {
        __m128d x[2], y[2];
        channel_sums4(a + i * ch, ch, x[0], x[1]);
        channel_sums4(b + i * ch, ch, y[0], y[1]);
        for (int h = 0; h < 2; ++h) {
            ab[h] = _mm_add_pd(ab[h], _mm_mul_pd(x[h], y[h]));
            aa[h] = _mm_add_pd(aa[h], _mm_mul_pd(x[h], x[h]));
            bb[h] = _mm_add_pd(bb[h], _mm_mul_pd(y[h], y[h]));
        }
    }
    for (int h = 0; h < 2; ++h) {
        _mm_storeu_pd(ab_ + 2 * h, ab[h]);
        _mm_storeu_pd(aa_ + 2 * h, aa[h]);
        _mm_storeu_pd(bb_ + 2 * h, bb[h]);
    }
#endif
    for (; i < frames; ++i) scalar(i);
    added_ += static_cast<int64_t>(frames);
}

double CorrelationSum::value() const {
    auto total = [](const double* v) { return (v[0] + v[1]) + (v[2] + v[3]); };
    const double ab = total(ab_), aa = total(aa_), bb = total(bb_);
    return aa > 0.0 && bb > 0.0 ? ab / std::sqrt(aa * bb) : 0.0;
}

Alignment align_signals(const float* reference, size_t referenceFrames, const float* test, size_t testFrames,
                        int channels, int sampleRate) {
    DelayFinder finder(sampleRate, channels);
    finder.scan(reference, referenceFrames);
    finder.put_reference(0, reference, referenceFrames);
    finder.put_test(0, test, testFrames);
    return finder.align();
}
