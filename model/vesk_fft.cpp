// VeskFFT: the model's split-layout radix-2 complex FFT (forward unscaled,
// inverse scaled by 1/n). Owns its twiddle tables and its scratch buffer.
#include "model/vesk_fft.h"

#include <immintrin.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

// GCC notes that passing eight-lane values changed ABI in GCC 4.6; none is
// passed (see v8).
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

// The double nearest 2*pi; the table angles are formed from it in double.
constexpr double kTwoPi = 6.283185307179586;

// Reverses the low `stages` bits of i.
int64_t bitReversed(int64_t i, int64_t stages) {
    int64_t r = 0;
    for (int64_t s = 0; s < stages; ++s) {
        r = 2 * r + (i % 2);
        i = i / 2;
    }
    return r;
}

// Lengths the engine supports: powers of two from 8 up to the largest that
// `size` (32-bit) can hold.
bool supportedLength(long n) { return n >= 8 && n <= (1L << 30) && (n & (n - 1)) == 0; }

}  // namespace

VeskFFT::VeskFFT(long n) : cosTable(nullptr), sinTable(nullptr), workBuffer(nullptr), size(0), stages(0) {
    if (!supportedLength(n))
        throw std::invalid_argument("VeskFFT: length " + std::to_string(n) + " is not a power of two from 8 to 2^30");

    size = static_cast<int32_t>(n);
    stages = static_cast<int64_t>(std::log10(static_cast<double>(n)) / std::log10(2.0));

    cosTable = new float[n];
    sinTable = new float[n];
    workBuffer = new float[2 * n];

    // Entry rev(i) holds -e^(-i*theta) with theta = pi*i/n; the cosine is
    // rounded to float before it is negated.
    for (int64_t i = 0; i < n; ++i) {
        const double theta = kTwoPi * static_cast<double>(i) / (2.0 * static_cast<double>(n));
        const int64_t r = bitReversed(i, stages);
        cosTable[r] = -static_cast<float>(std::cos(theta));
        sinTable[r] = static_cast<float>(std::sin(-theta));
    }
}

VeskFFT::~VeskFFT() {
    delete[] cosTable;
    delete[] sinTable;
    delete[] workBuffer;
}

namespace {

// Four single-precision lanes (SSE on x86-64). Every lane performs exactly
// the float operations of the scalar code, in the same order, so a vector
// pass gives the same bits as running its butterflies one by one.
typedef float v4 __attribute__((vector_size(16)));

inline float load(const float* p, float) { return *p; }
inline v4 load(const float* p, v4) {
    v4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store(float* p, float v) { *p = v; }
inline void store(float* p, v4 v) { std::memcpy(p, &v, sizeof v); }
inline v4 splat(float f) { return v4{f, f, f, f}; }

// Eight lanes, for the code compiled for AVX: realPowerAvx, into which
// these and the templates below are always inlined, so no eight-lane value
// crosses a call (the ABI note GCC gives for such calls, silenced at the
// top of the file, does not apply).
typedef float v8 __attribute__((vector_size(32)));

__attribute__((always_inline)) inline v8 load(const float* p, v8) {
    v8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
__attribute__((always_inline)) inline void store(float* p, v8 v) { std::memcpy(p, &v, sizeof v); }

// One decimation-in-time butterfly: P = bottom * W, then top <- top - P,
// bottom <- old top + P.
template <typename T>
__attribute__((always_inline)) inline void butterfly(T& tr, T& ti, T& br, T& bi, T wr, T wi) {
    const T pr = br * wr - bi * wi;
    const T pi = br * wi + bi * wr;
    const T r = tr;
    const T i = ti;
    tr = r - pr;
    ti = i - pi;
    br = r + pr;
    bi = i + pi;
}

// The reorder's step (see transform): the values at j, j + q, j + 2q,
// j + 3q of src (four each) transposed into the four runs that land at
// rev(j) + offset[l], and the next j's rev(j) from this one's.
__attribute__((always_inline)) inline void reorderLanes(const float* src, int64_t j, int64_t q, v4 lane[4]) {
    const v4 a = load(src + j, v4{}), b = load(src + j + q, v4{});
    const v4 c = load(src + j + 2 * q, v4{}), d = load(src + j + 3 * q, v4{});
    const v4 ac01 = __builtin_shufflevector(a, c, 0, 4, 1, 5);
    const v4 ac23 = __builtin_shufflevector(a, c, 2, 6, 3, 7);
    const v4 bd01 = __builtin_shufflevector(b, d, 0, 4, 1, 5);
    const v4 bd23 = __builtin_shufflevector(b, d, 2, 6, 3, 7);
    lane[0] = __builtin_shufflevector(ac01, bd01, 0, 1, 4, 5);
    lane[1] = __builtin_shufflevector(ac01, bd01, 2, 3, 6, 7);
    lane[2] = __builtin_shufflevector(ac23, bd23, 0, 1, 4, 5);
    lane[3] = __builtin_shufflevector(ac23, bd23, 2, 3, 6, 7);
}
// Flipping the t low bits of j/4 flips the t top bits of its reversal.
inline int64_t nextReversed(int64_t r, int64_t j, int64_t q) {
    const int t = __builtin_ctzll(static_cast<unsigned long long>(j / 4 + 1)) + 1;
    return r ^ (q - (q >> t));
}

// Stages 1 and 2 together for the lanes starting at element i: factors 1
// and -i need no multiplication. The inverse exchanges where the -i and +i
// rotations land.
// With `real`, the imaginary parts are not read but taken as +0, the value
// they would hold: the same operations on the same values, so the same bits.
template <typename T, bool real = false>
__attribute__((always_inline)) inline void firstPass(const float* bre, const float* bim, float* wre, float* wim,
                                                     int64_t i, int64_t q, bool inverse) {
    const T r0 = load(bre + i, T{}), i0 = real ? T{} : load(bim + i, T{});
    const T r1 = load(bre + i + q, T{}), i1 = real ? T{} : load(bim + i + q, T{});
    const T r2 = load(bre + i + 2 * q, T{}), i2 = real ? T{} : load(bim + i + 2 * q, T{});
    const T r3 = load(bre + i + 3 * q, T{}), i3 = real ? T{} : load(bim + i + 3 * q, T{});

    store(wre + i, (r1 + r3) + (r0 + r2));
    store(wim + i, (i1 + i3) + (i0 + i2));
    store(wre + i + q, (r0 + r2) - (r1 + r3));
    store(wim + i + q, (i0 + i2) - (i1 + i3));

    // (x0 - x2) - i(x1 - x3) and (x0 - x2) + i(x1 - x3)
    const int64_t lo = inverse ? i + 3 * q : i + 2 * q;
    const int64_t hi = inverse ? i + 2 * q : i + 3 * q;
    store(wre + lo, (i1 - i3) + (r0 - r2));
    store(wim + lo, (i0 - i2) - (r1 - r3));
    store(wre + hi, (r0 - r2) - (i1 - i3));
    store(wim + hi, (r1 - r3) + (i0 - i2));
}

// butterfly() on eight lanes in AVX registers: each lane does its float
// operations in its order, so the bits are the four-lane loop's. No fused
// multiply-add: the target enables AVX alone.
__attribute__((target("avx"))) inline void butterfly8(__m256& r, __m256& i, __m256& br, __m256& bi, __m256 wr,
                                                      __m256 wi) {
    const __m256 pr = _mm256_sub_ps(_mm256_mul_ps(br, wr), _mm256_mul_ps(bi, wi));
    const __m256 pi = _mm256_add_ps(_mm256_mul_ps(br, wi), _mm256_mul_ps(bi, wr));
    br = _mm256_add_ps(r, pr);
    bi = _mm256_add_ps(i, pi);
    r = _mm256_sub_ps(r, pr);
    i = _mm256_sub_ps(i, pi);
}

// The stages with span >= 8, eight butterflies a step; leaves span and
// groups at the first stage it did not run. Two stages at once where both
// have span >= 8: for group g of span s, the quarters A, B, C, D of its 2s
// values (k, k + s/2, k + s, k + 3s/2) take the butterflies (A, C) and
// (B, D) with factor g, then (A, B) with factor 2g and (C, D) with 2g + 1,
// the next stage's groups there. Each value goes through the same two
// butterflies as stage after stage, so the same bits, with one pass over
// the buffer instead of two.
__attribute__((target("avx"))) void wideStages(float* wre, float* wim, const float* cosTable, const float* sinTable,
                                               float sinSign, int64_t& span, int64_t& groups) {
    for (; span >= 16; span /= 4, groups *= 4) {
        const int64_t h = span / 2;
        for (int64_t g = 0; g < groups; ++g) {
            const __m256 w1r = _mm256_set1_ps(cosTable[g]), w1i = _mm256_set1_ps(sinSign * sinTable[g]);
            const __m256 w2r = _mm256_set1_ps(cosTable[2 * g]), w2i = _mm256_set1_ps(sinSign * sinTable[2 * g]);
            const __m256 w3r = _mm256_set1_ps(cosTable[2 * g + 1]);
            const __m256 w3i = _mm256_set1_ps(sinSign * sinTable[2 * g + 1]);
            float* re = wre + 2 * span * g;
            float* im = wim + 2 * span * g;
            for (int64_t k = 0; k < h; k += 8) {
                float *a = re + k, *b = a + h, *c = a + span, *d = c + h;
                float *ai = im + k, *bi = ai + h, *ci = ai + span, *di = ci + h;
                __m256 ar = _mm256_loadu_ps(a), br = _mm256_loadu_ps(b);
                __m256 cr = _mm256_loadu_ps(c), dr = _mm256_loadu_ps(d);
                __m256 aiv = _mm256_loadu_ps(ai), biv = _mm256_loadu_ps(bi);
                __m256 civ = _mm256_loadu_ps(ci), div = _mm256_loadu_ps(di);
                butterfly8(ar, aiv, cr, civ, w1r, w1i);
                butterfly8(br, biv, dr, div, w1r, w1i);
                butterfly8(ar, aiv, br, biv, w2r, w2i);
                butterfly8(cr, civ, dr, div, w3r, w3i);
                _mm256_storeu_ps(a, ar);
                _mm256_storeu_ps(b, br);
                _mm256_storeu_ps(c, cr);
                _mm256_storeu_ps(d, dr);
                _mm256_storeu_ps(ai, aiv);
                _mm256_storeu_ps(bi, biv);
                _mm256_storeu_ps(ci, civ);
                _mm256_storeu_ps(di, div);
            }
        }
    }
    for (; span >= 8; span /= 2, groups *= 2) {
        for (int64_t g = 0; g < groups; ++g) {
            const __m256 wr = _mm256_set1_ps(cosTable[g]);
            const __m256 wi = _mm256_set1_ps(sinSign * sinTable[g]);
            float* tre = wre + 2 * span * g;
            float* tim = wim + 2 * span * g;
            for (int64_t k = 0; k < span; k += 8) {
                __m256 r = _mm256_loadu_ps(tre + k), i = _mm256_loadu_ps(tim + k);
                __m256 br = _mm256_loadu_ps(tre + k + span), bi = _mm256_loadu_ps(tim + k + span);
                butterfly8(r, i, br, bi, wr, wi);
                _mm256_storeu_ps(tre + k, r);
                _mm256_storeu_ps(tim + k, i);
                _mm256_storeu_ps(tre + k + span, br);
                _mm256_storeu_ps(tim + k + span, bi);
            }
        }
    }
}

bool hasAvx() {
    static const bool avx = __builtin_cpu_supports("avx");
    return avx;
}

// The shared body of FFT and IFFT: first pass, the remaining stages on
// workBuffer, then the reorder from bit-reversed to natural order. `inverse`
// conjugates every factor and divides each output by (float)n.
// `real`: the input's imaginary half is not read, taken as +0 throughout.
void transform(float* buf, float* work, const float* cosTable, const float* sinTable, int64_t n, int64_t stages,
               bool inverse, bool real = false) {
    float* wre = work;
    float* wim = work + n;
    const int64_t q = n / 4;

    if (q % 4 == 0) {
        for (int64_t i = 0; i < q; i += 4)
            real ? firstPass<v4, true>(buf, buf + n, wre, wim, i, q, inverse)
                 : firstPass<v4>(buf, buf + n, wre, wim, i, q, inverse);
    } else {
        for (int64_t i = 0; i < q; ++i)
            real ? firstPass<float, true>(buf, buf + n, wre, wim, i, q, inverse)
                 : firstPass<float>(buf, buf + n, wre, wim, i, q, inverse);
    }

    // W for group g is cosTable[g] - i*sinTable[g] (forward) or its
    // conjugate (inverse); negating the sine is exact.
    const float sinSign = inverse ? 1.0f : -1.0f;

    // Stages with span >= 4: one factor per group, runs of span contiguous
    // tops and bottoms, four butterflies per step (eight, down to span 8,
    // for a real signal on a processor with AVX).
    int64_t span = n / 8;
    int64_t groups = 4;
    if (real && hasAvx()) wideStages(wre, wim, cosTable, sinTable, sinSign, span, groups);
    for (; span >= 4; span /= 2, groups *= 2) {
        for (int64_t g = 0; g < groups; ++g) {
            const v4 wr = splat(cosTable[g]);
            const v4 wi = splat(sinSign * sinTable[g]);
            float* tre = wre + 2 * span * g;
            float* tim = wim + 2 * span * g;
            for (int64_t k = 0; k < span; k += 4) {
                v4 ar = load(tre + k, v4{}), ai = load(tim + k, v4{});
                v4 br = load(tre + k + span, v4{}), bi = load(tim + k + span, v4{});
                butterfly(ar, ai, br, bi, wr, wi);
                store(tre + k, ar);
                store(tim + k, ai);
                store(tre + k + span, br);
                store(tim + k + span, bi);
            }
        }
    }

    const v4 sign4 = splat(sinSign);

    // Span 2: tops 4g, 4g+1 and bottoms 4g+2, 4g+3 share factor g; two
    // groups per step.
    if (span == 2) {
        for (int64_t g = 0; g < groups; g += 2) {
            float* pre = wre + 4 * g;
            float* pim = wim + 4 * g;
            const v4 xr = load(pre, v4{}), yr = load(pre + 4, v4{});
            const v4 xi = load(pim, v4{}), yi = load(pim + 4, v4{});
            v4 ar = __builtin_shufflevector(xr, yr, 0, 1, 4, 5), br = __builtin_shufflevector(xr, yr, 2, 3, 6, 7);
            v4 ai = __builtin_shufflevector(xi, yi, 0, 1, 4, 5), bi = __builtin_shufflevector(xi, yi, 2, 3, 6, 7);
            const v4 wr = {cosTable[g], cosTable[g], cosTable[g + 1], cosTable[g + 1]};
            const v4 ws = {sinTable[g], sinTable[g], sinTable[g + 1], sinTable[g + 1]};
            butterfly(ar, ai, br, bi, wr, sign4 * ws);
            store(pre, __builtin_shufflevector(ar, br, 0, 1, 4, 5));
            store(pre + 4, __builtin_shufflevector(ar, br, 2, 3, 6, 7));
            store(pim, __builtin_shufflevector(ai, bi, 0, 1, 4, 5));
            store(pim + 4, __builtin_shufflevector(ai, bi, 2, 3, 6, 7));
        }
        span = 1;
        groups *= 2;
    }

    // Last stage: top 2j, bottom 2j+1, factor j; four groups per step.
    for (int64_t j = 0; j < groups; j += 4) {
        float* pre = wre + 2 * j;
        float* pim = wim + 2 * j;
        const v4 xr = load(pre, v4{}), yr = load(pre + 4, v4{});
        const v4 xi = load(pim, v4{}), yi = load(pim + 4, v4{});
        v4 ar = __builtin_shufflevector(xr, yr, 0, 2, 4, 6), br = __builtin_shufflevector(xr, yr, 1, 3, 5, 7);
        v4 ai = __builtin_shufflevector(xi, yi, 0, 2, 4, 6), bi = __builtin_shufflevector(xi, yi, 1, 3, 5, 7);
        butterfly(ar, ai, br, bi, load(cosTable + j, v4{}), sign4 * load(sinTable + j, v4{}));
        store(pre, __builtin_shufflevector(ar, br, 0, 4, 1, 5));
        store(pre + 4, __builtin_shufflevector(ar, br, 2, 6, 3, 7));
        store(pim, __builtin_shufflevector(ai, bi, 0, 4, 1, 5));
        store(pim + 4, __builtin_shufflevector(ai, bi, 2, 6, 3, 7));
    }

    // Reorder: buf[rev(j)] = work[j]. Elements j, j + n/4, j + n/2, j + 3n/4
    // (j < n/4) land at rev(j), rev(j) + 2, rev(j) + 1, rev(j) + 3, so a 4 x 4
    // transpose of four strided loads gives contiguous stores. For j = 4u + l,
    // rev(j) = rev(4u) + rev(l) and rev(l) is 0, n/2, n/4, 3n/4.
    const float fn = static_cast<float>(n);
    if (q % 4 == 0) {
        const v4 divisor = splat(fn);
        const int64_t laneOffset[4] = {0, n / 2, n / 4, 3 * n / 4};
        for (int part = 0; part < 2; ++part) {
            const float* src = work + part * n;
            float* dst = buf + part * n;
            int64_t r = 0;  // rev(j), stepped as a bit-reversed counter
            for (int64_t j = 0; j < q; j += 4) {
                v4 lane[4];
                reorderLanes(src, j, q, lane);
                for (int l = 0; l < 4; ++l) {
                    if (inverse) lane[l] = lane[l] / divisor;
                    store(dst + r + laneOffset[l], lane[l]);
                }
                r = nextReversed(r, j, q);
            }
        }
    } else {
        for (int64_t j = 0; j < n; ++j) {
            const int64_t r = bitReversed(j, stages);
            buf[r] = inverse ? wre[j] / fn : wre[j];
            buf[n + r] = inverse ? wim[j] / fn : wim[j];
        }
    }
}

// The transform of a real frame straight to the powers of lines 0 .. n/2-1:
// firstPass, the stages and the last stage of transform(buf, ..., real) with
// eight lanes wherever the four-lane code runs (the same operations per
// lane, in the same order), the last stage's tops only (the lines below
// n/2) and their powers re * re + im * im as powerSpectrum forms them, put
// in natural order. n >= 64, so that every step's lanes are whole. Writes
// work, buf's first n/2 floats and power.
__attribute__((target("avx"))) void realPowerAvx(float* buf, float* work, const float* cosTable, const float* sinTable,
                                                 int64_t n, float* power) {
    float* wre = work;
    float* wim = work + n;
    const int64_t q = n / 4;
    for (int64_t i = 0; i < q; i += 8) firstPass<v8, true>(buf, buf + n, wre, wim, i, q, false);

    const float sinSign = -1.0f;
    int64_t span = n / 8;
    int64_t groups = 4;
    wideStages(wre, wim, cosTable, sinTable, sinSign, span, groups);

    // The last three stages on sixteen values at a time, in registers:
    // span 4 on groups g and g + 1 (tops in lanes 0-3 and 4-7), span 2 on
    // groups 2g .. 2g + 3, span 1 on pairs 4g .. 4g + 7, each step's lanes
    // picked from the one before by one shuffle. Of the last stage only the
    // tops are lines below n/2 (line rev(2j)): they alone are formed, as
    // butterfly() forms them, and their powers go to pw[j] = buf[j].
    const v8 sign8 = {sinSign, sinSign, sinSign, sinSign, sinSign, sinSign, sinSign, sinSign};
    float* pw = buf;
    for (int64_t g = 0; g < groups; g += 2) {
        const v8 xr = load(wre + 8 * g, v8{}), yr = load(wre + 8 * g + 8, v8{});
        const v8 xi = load(wim + 8 * g, v8{}), yi = load(wim + 8 * g + 8, v8{});
        v8 ar = __builtin_shufflevector(xr, yr, 0, 1, 2, 3, 8, 9, 10, 11);
        v8 br = __builtin_shufflevector(xr, yr, 4, 5, 6, 7, 12, 13, 14, 15);
        v8 ai = __builtin_shufflevector(xi, yi, 0, 1, 2, 3, 8, 9, 10, 11);
        v8 bi = __builtin_shufflevector(xi, yi, 4, 5, 6, 7, 12, 13, 14, 15);
        const float c0 = cosTable[g], c1 = cosTable[g + 1];
        const float s0 = sinSign * sinTable[g], s1 = sinSign * sinTable[g + 1];
        butterfly(ar, ai, br, bi, v8{c0, c0, c0, c0, c1, c1, c1, c1}, v8{s0, s0, s0, s0, s1, s1, s1, s1});

        v8 a2r = __builtin_shufflevector(ar, br, 0, 1, 8, 9, 4, 5, 12, 13);
        v8 b2r = __builtin_shufflevector(ar, br, 2, 3, 10, 11, 6, 7, 14, 15);
        v8 a2i = __builtin_shufflevector(ai, bi, 0, 1, 8, 9, 4, 5, 12, 13);
        v8 b2i = __builtin_shufflevector(ai, bi, 2, 3, 10, 11, 6, 7, 14, 15);
        const float* c = cosTable + 2 * g;
        const float* t = sinTable + 2 * g;
        const v8 wr2 = {c[0], c[0], c[1], c[1], c[2], c[2], c[3], c[3]};
        const v8 ws2 = {t[0], t[0], t[1], t[1], t[2], t[2], t[3], t[3]};
        butterfly(a2r, a2i, b2r, b2i, wr2, sign8 * ws2);

        const v8 a1r = __builtin_shufflevector(a2r, b2r, 0, 8, 2, 10, 4, 12, 6, 14);
        const v8 b1r = __builtin_shufflevector(a2r, b2r, 1, 9, 3, 11, 5, 13, 7, 15);
        const v8 a1i = __builtin_shufflevector(a2i, b2i, 0, 8, 2, 10, 4, 12, 6, 14);
        const v8 b1i = __builtin_shufflevector(a2i, b2i, 1, 9, 3, 11, 5, 13, 7, 15);
        const v8 wr1 = load(cosTable + 4 * g, v8{}), wi1 = sign8 * load(sinTable + 4 * g, v8{});
        const v8 pr = b1r * wr1 - b1i * wi1;
        const v8 pi = b1r * wi1 + b1i * wr1;
        const v8 tr = a1r - pr;
        const v8 ti = a1i - pi;
        store(pw + 4 * g, tr * tr + ti * ti);
    }

    // Line rev(2j) of n is line rev(j) of m = n/2: pw in bit-reversed order
    // of m, put in natural order by transform's reorder (its transposes of
    // four strided loads, contiguous stores).
    const int64_t m = n / 2, qm = m / 4;
    const int64_t laneOffset[4] = {0, m / 2, m / 4, 3 * m / 4};
    int64_t r = 0;
    for (int64_t j = 0; j < qm; j += 4) {
        v4 lane[4];
        reorderLanes(pw, j, qm, lane);
        store(power + r + laneOffset[0], lane[0]);
        store(power + r + laneOffset[1], lane[1]);
        store(power + r + laneOffset[2], lane[2]);
        store(power + r + laneOffset[3], lane[3]);
        r = nextReversed(r, j, qm);
    }
}

}  // namespace

void VeskFFT::PowerOfReal(float* buf, float* power) {
    if (hasAvx() && size >= 64) {
        realPowerAvx(buf, workBuffer, cosTable, sinTable, size, power);
        return;
    }
    transform(buf, workBuffer, cosTable, sinTable, size, stages, false, true);
    for (int64_t k = 0; k < size / 2; ++k) power[k] = buf[k] * buf[k] + buf[size + k] * buf[size + k];
}

void VeskFFT::FFT(float* buf) { transform(buf, workBuffer, cosTable, sinTable, size, stages, false); }

void VeskFFT::IFFT(float* buf) { transform(buf, workBuffer, cosTable, sinTable, size, stages, true); }

void VeskFFT::FFTOfReal(float* buf) { transform(buf, workBuffer, cosTable, sinTable, size, stages, false, true); }
