// What the long and the short analysis share: the unpredictability, tonality,
// threshold and band rules, and the windowing and power-spectrum loops.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pam {

// out[i] = x[i] * win[i] for i < N. The arrays do not overlap; N a constant
// so that the loop runs on whole vectors.
template <int N>
inline void applyWindow(const float* __restrict x, const float* __restrict win, float* __restrict out) {
    for (int i = 0; i < N; ++i) out[i] = x[i] * win[i];
}

// power[k] = re[k]^2 + im[k]^2 for k < N, single precision (the order of the
// two terms does not change the sum).
template <int N>
inline void powerSpectrum(const float* __restrict re, const float* __restrict im, float* __restrict power) {
    for (int k = 0; k < N; ++k) power[k] = re[k] * re[k] + im[k] * im[k];
}

// Unpredictability of one line from its current value (r0, i0, magnitude m0)
// and the two before it (r1, i1, m1 the previous one, r2, i2, m2 the one
// before that), on the transform's parts exactly as stored. Single precision except the final
// root and division (double, rounded to float). 0 where the denominator
// |2*m1 - m2| + m0 is 0; 1/sqrt(2) for a line with energy and no history.
inline float unpredictability(float r0, float i0, float m0, float r1, float i1, float m1, float r2, float i2,
                              float m2) {
    float a;
    float b;
    float d;
    if (m1 != 0.0f) {
        a = r1 * i1;
        b = 0.5f * (r1 * r1 - i1 * i1);
        d = m1 * m1;
    } else {
        a = 1.0f;
        b = 0.0f;
        d = 1.0f;
    }
    if (m2 != 0.0f) {
        const float t = 0.5f * ((b + a) * (r2 + i2));
        const float bNew = t - r2 * a;
        const float aNew = t - i2 * b;
        a = aNew;
        b = bNew;
        d = d * m2;
    }
    // A history too faint to normalise (m1*m1*m2 underflowing to 0, which
    // makes the quotient infinite or NaN) predicts nothing, exactly as an
    // empty one does; otherwise inf * 0 would make the line's value NaN.
    float s = (2.0f * m1 - m2) / d;
    if (!(std::fabs(s) <= FLT_MAX)) s = 0.0f;
    a = a * s;
    b = b * s;

    const float denom = std::fabs(2.0f * m1 - m2) + m0;
    if (denom == 0.0f) return 0.0f;
    a = 0.5f * (r0 + i0) - a;
    b = 0.5f * (r0 - i0) - b;
    const float dist2 = b * b + a * a;
    return static_cast<float>(std::sqrt(static_cast<double>(dist2)) / static_cast<double>(denom));
}

// One line history of one channel: the transform's parts and magnitude of
// the previous transform (age 0) and the one before (age 1), per line.
struct LineHistory {
    float* re0;
    float* im0;
    float* mag0;
    float* re1;
    float* im1;
    float* mag1;
};

// For lines 0 .. n-1 of a transform (re, im and power per line): shifts the
// history by one (age 0 to age 1, the current line to age 0, its magnitude
// being the root of the power) and writes each line's unpredictability.
// n is a multiple of 4. The SSE2 path performs the very operations of the
// scalar rule, four lines at a time (the float root of a float is the
// double root rounded to float), so both give the same bits.
inline void unpredictabilityLines(int n, const float* re, const float* im, const float* power, const LineHistory& h,
                                  float* out) {
#if defined(__SSE2__)
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 two = _mm_set1_ps(2.0f);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 floatMax = _mm_set1_ps(FLT_MAX);
    for (int k = 0; k < n; k += 4) {
        const __m128 r2 = _mm_loadu_ps(h.re1 + k);
        const __m128 i2 = _mm_loadu_ps(h.im1 + k);
        const __m128 m2 = _mm_loadu_ps(h.mag1 + k);
        const __m128 r1 = _mm_loadu_ps(h.re0 + k);
        const __m128 i1 = _mm_loadu_ps(h.im0 + k);
        const __m128 m1 = _mm_loadu_ps(h.mag0 + k);
        const __m128 r0 = _mm_loadu_ps(re + k);
        const __m128 i0 = _mm_loadu_ps(im + k);
        const __m128 m0 = _mm_sqrt_ps(_mm_loadu_ps(power + k));
        _mm_storeu_ps(h.re1 + k, r1);
        _mm_storeu_ps(h.im1 + k, i1);
        _mm_storeu_ps(h.mag1 + k, m1);
        _mm_storeu_ps(h.re0 + k, r0);
        _mm_storeu_ps(h.im0 + k, i0);
        _mm_storeu_ps(h.mag0 + k, m0);

        // Lanes without a previous magnitude take the substitutes 1, 0, 1.
        const __m128 has1 = _mm_cmpneq_ps(m1, zero);
        const __m128 has2 = _mm_cmpneq_ps(m2, zero);
        auto pick = [](__m128 mask, __m128 yes, __m128 no) {
            return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
        };
        __m128 a = pick(has1, _mm_mul_ps(r1, i1), one);
        __m128 b = pick(has1, _mm_mul_ps(half, _mm_sub_ps(_mm_mul_ps(r1, r1), _mm_mul_ps(i1, i1))), zero);
        __m128 d = pick(has1, _mm_mul_ps(m1, m1), one);
        const __m128 t = _mm_mul_ps(half, _mm_mul_ps(_mm_add_ps(b, a), _mm_add_ps(r2, i2)));
        const __m128 bNew = _mm_sub_ps(t, _mm_mul_ps(r2, a));
        const __m128 aNew = _mm_sub_ps(t, _mm_mul_ps(i2, b));
        a = pick(has2, aNew, a);
        b = pick(has2, bNew, b);
        d = pick(has2, _mm_mul_ps(d, m2), d);

        const __m128 twoM1MinusM2 = _mm_sub_ps(_mm_mul_ps(two, m1), m2);
        const __m128 quotient = _mm_div_ps(twoM1MinusM2, d);
        const __m128 s = _mm_and_ps(_mm_cmple_ps(_mm_and_ps(quotient, absMask), floatMax), quotient);
        a = _mm_mul_ps(a, s);
        b = _mm_mul_ps(b, s);
        const __m128 denom = _mm_add_ps(_mm_and_ps(twoM1MinusM2, absMask), m0);
        a = _mm_sub_ps(_mm_mul_ps(half, _mm_add_ps(r0, i0)), a);
        b = _mm_sub_ps(_mm_mul_ps(half, _mm_sub_ps(r0, i0)), b);
        const __m128 dist2 = _mm_add_ps(_mm_mul_ps(b, b), _mm_mul_ps(a, a));

        const __m128d lo = _mm_div_pd(_mm_sqrt_pd(_mm_cvtps_pd(dist2)), _mm_cvtps_pd(denom));
        const __m128d hi = _mm_div_pd(_mm_sqrt_pd(_mm_cvtps_pd(_mm_movehl_ps(dist2, dist2))),
                                      _mm_cvtps_pd(_mm_movehl_ps(denom, denom)));
        const __m128 c = _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi));
        _mm_storeu_ps(out + k, _mm_andnot_ps(_mm_cmpeq_ps(denom, zero), c));
    }
#else
    for (int k = 0; k < n; ++k) {
        const float r2 = h.re1[k];
        const float i2 = h.im1[k];
        const float m2 = h.mag1[k];
        const float r1 = h.re0[k];
        const float i1 = h.im0[k];
        const float m1 = h.mag0[k];
        const float m0 = static_cast<float>(std::sqrt(static_cast<double>(power[k])));
        h.re1[k] = r1;
        h.im1[k] = i1;
        h.mag1[k] = m1;
        h.re0[k] = re[k];
        h.im0[k] = im[k];
        h.mag0[k] = m0;
        out[k] = unpredictability(re[k], im[k], m0, r1, i1, m1, r2, i2, m2);
    }
#endif
}

// Bounds of the tonality index: q = C/E at or below kTonalLimit is fully
// tonal (18 dB below the spread energy), at or above kNoiseLimit noise-like
// (6 dB below). exp(-1.299/0.43) and exp(-0.299/0.43).
inline const double kTonalLimit = std::exp(-3.0209302325581393);
inline const double kNoiseLimit = std::exp(-0.6953488372093023);
inline const float kTonalFactor = static_cast<float>(std::exp(-4.144653167389283));   // 10^-1.8
inline const float kNoiseFactor = static_cast<float>(std::exp(-1.3815510557964275));  // 10^-0.6

// Factor F by which the spread energy E (non-zero) is lowered to the masking
// threshold, from the spread energy-weighted unpredictability C. q = C/E is
// formed in single precision and compared in double; between the bounds the
// offset blends linearly from 6 dB to 18 dB.
inline float tonalityFactor(float spreadEnergy, float spreadUnpred) {
    const float q = spreadUnpred / spreadEnergy;
    if (static_cast<double>(q) <= kTonalLimit) return kTonalFactor;
    if (static_cast<double>(q) >= kNoiseLimit) return kNoiseFactor;
    const float t = static_cast<float>(-0.43 * std::log(static_cast<double>(q)) - 0.299);
    const float offsetDb = t * 18.0f + (1.0f - t) * 6.0f;
    return static_cast<float>(std::exp(-0.23025850929940458 * static_cast<double>(offsetDb)));
}

// Upper bound of every tonality factor (the noise-like one is 0.2512): a
// partition whose threshold in quiet exceeds its spread energy times this
// gets the threshold in quiet whatever the factor is.
inline constexpr float kFactorBound = 0.26f;

// Partition threshold from the tonality-lowered spread energy n: limited to
// the previous threshold (after short blocks, prevBlockType 2) or twice it
// (otherwise) against pre-echo, and never below the threshold in quiet.
inline float thresholdRule(float n, float prevThr, float quietThr, int64_t prevBlockType) {
    const float limit = prevBlockType == 2 ? prevThr : 2.0f * prevThr;
    const float m = n > limit ? limit : n;
    return quietThr > m ? quietThr : m;
}

// Band rule. Each partition's threshold is spread evenly over its lines;
// for each band laid end to end from line 0, store(band, energy, threshold)
// receives the band's summed line energy and its width times the smallest
// per-line threshold in it (0 and 0 for a band of width 0). The smallest
// per-line threshold is taken over the partitions that overlap the band, in
// line order, which is the same minimum as over the band's lines.
template <class Store>
inline void bandRule(const float* energy, const float* partThr, const int* numLines, int numPart,
                     const int64_t* sfbWidth, int64_t numSfb, Store store) {
    int line = 0;
    int part = 0;                                 // partition holding `line`
    int partEnd = numPart > 0 ? numLines[0] : 0;  // first line after it
    for (int64_t sfb = 0; sfb < numSfb; ++sfb) {
        const int end = line + static_cast<int>(sfbWidth[sfb]);
        float sum = 0.0f;
        for (int i = line; i < end; ++i) sum = sum + energy[i];

        float minThr = 1e20f;
        if (end > line) {
            for (;;) {
                const float share = partThr[part] / static_cast<float>(numLines[part]);
                if (minThr > share) minThr = share;
                if (partEnd > end || part + 1 >= numPart) break;
                if (partEnd == end) {
                    ++part;
                    partEnd += numLines[part];
                    break;
                }
                ++part;
                partEnd += numLines[part];
            }
        }
        store(sfb, sum, static_cast<float>(sfbWidth[sfb]) * minThr);
        line = end;
    }
}

// Threshold of one partition from its spread energy e and spread weighted
// unpredictability cw: n = e * F (0 when e is 0), then the threshold rule.
// When the threshold in quiet already exceeds e * kFactorBound, n cannot
// reach it, so the result is the threshold in quiet and F (a logarithm and
// an exponential) is not needed. A NaN cw makes F and so the rule's result
// NaN; it takes the full path to keep that.
inline float partitionThreshold(float e, float cw, float prevThr, float quietThr, int64_t prevBlockType) {
    if (quietThr > e * kFactorBound && !std::isnan(cw)) return quietThr;
    const float n = e == 0.0f ? 0.0f : e * tonalityFactor(e, cw);
    return thresholdRule(n, prevThr, quietThr, prevBlockType);
}

}  // namespace pam
