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

// The shared body of FFT and IFFT: first pass, the remaining stages on
// workBuffer, then the reorder from bit-reversed to natural order. `inverse`
// conjugates every factor and divides each output by (float)n.
// The stages with span >= 8 eight butterflies a step, in AVX registers:
// each lane does butterfly()'s float operations in its order, so the bits
// are the four-lane loop's. No fused multiply-add: the target enables AVX
// alone. Leaves span and groups at the first stage it did not run.
__attribute__((target("avx"))) void wideStages(float* wre, float* wim, const float* cosTable, const float* sinTable,
                                               float sinSign, int64_t& span, int64_t& groups) {
    for (; span >= 8; span /= 2, groups *= 2) {
        for (int64_t g = 0; g < groups; ++g) {
            const __m256 wr = _mm256_set1_ps(cosTable[g]);
            const __m256 wi = _mm256_set1_ps(sinSign * sinTable[g]);
            float* tre = wre + 2 * span * g;
            float* tim = wim + 2 * span * g;
            for (int64_t k = 0; k < span; k += 8) {
                const __m256 r = _mm256_loadu_ps(tre + k), i = _mm256_loadu_ps(tim + k);
                const __m256 br = _mm256_loadu_ps(tre + k + span), bi = _mm256_loadu_ps(tim + k + span);
                const __m256 pr = _mm256_sub_ps(_mm256_mul_ps(br, wr), _mm256_mul_ps(bi, wi));
                const __m256 pi = _mm256_add_ps(_mm256_mul_ps(br, wi), _mm256_mul_ps(bi, wr));
                _mm256_storeu_ps(tre + k, _mm256_sub_ps(r, pr));
                _mm256_storeu_ps(tim + k, _mm256_sub_ps(i, pi));
                _mm256_storeu_ps(tre + k + span, _mm256_add_ps(r, pr));
                _mm256_storeu_ps(tim + k + span, _mm256_add_ps(i, pi));
            }
        }
    }
}

bool hasAvx() {
    static const bool avx = __builtin_cpu_supports("avx");
    return avx;
}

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
                const v4 a = load(src + j, v4{}), b = load(src + j + q, v4{});
                const v4 c = load(src + j + 2 * q, v4{}), d = load(src + j + 3 * q, v4{});
                const v4 ac01 = __builtin_shufflevector(a, c, 0, 4, 1, 5);
                const v4 ac23 = __builtin_shufflevector(a, c, 2, 6, 3, 7);
                const v4 bd01 = __builtin_shufflevector(b, d, 0, 4, 1, 5);
                const v4 bd23 = __builtin_shufflevector(b, d, 2, 6, 3, 7);
                v4 lane[4] = {
                    __builtin_shufflevector(ac01, bd01, 0, 1, 4, 5),
                    __builtin_shufflevector(ac01, bd01, 2, 3, 6, 7),
                    __builtin_shufflevector(ac23, bd23, 0, 1, 4, 5),
                    __builtin_shufflevector(ac23, bd23, 2, 3, 6, 7),
                };
                for (int l = 0; l < 4; ++l) {
                    if (inverse) lane[l] = lane[l] / divisor;
                    store(dst + r + laneOffset[l], lane[l]);
                }
                // Flipping the t low bits of j/4 flips the t top bits of
                // its (stages - 2)-bit reversal.
                const int t = __builtin_ctzll(static_cast<unsigned long long>(j / 4 + 1)) + 1;
                r ^= q - (q >> t);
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
// lane, in the same order), then, in place of the reorder into buf, the
// reorder's transposes for the lines below n/2 only and their powers
// re * re + im * im as powerSpectrum forms them. n >= 64, so that every
// step's lanes are whole. Writes only work and power.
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

    // Span 4: groups g and g + 1 in one step, tops in lanes 0-3 and 4-7.
    for (int64_t g = 0; g < groups; g += 2) {
        float* pre = wre + 8 * g;
        float* pim = wim + 8 * g;
        const v8 xr = load(pre, v8{}), yr = load(pre + 8, v8{});
        const v8 xi = load(pim, v8{}), yi = load(pim + 8, v8{});
        v8 ar = __builtin_shufflevector(xr, yr, 0, 1, 2, 3, 8, 9, 10, 11);
        v8 br = __builtin_shufflevector(xr, yr, 4, 5, 6, 7, 12, 13, 14, 15);
        v8 ai = __builtin_shufflevector(xi, yi, 0, 1, 2, 3, 8, 9, 10, 11);
        v8 bi = __builtin_shufflevector(xi, yi, 4, 5, 6, 7, 12, 13, 14, 15);
        const float c0 = cosTable[g], c1 = cosTable[g + 1];
        const float s0 = sinSign * sinTable[g], s1 = sinSign * sinTable[g + 1];
        butterfly(ar, ai, br, bi, v8{c0, c0, c0, c0, c1, c1, c1, c1}, v8{s0, s0, s0, s0, s1, s1, s1, s1});
        store(pre, __builtin_shufflevector(ar, br, 0, 1, 2, 3, 8, 9, 10, 11));
        store(pre + 8, __builtin_shufflevector(ar, br, 4, 5, 6, 7, 12, 13, 14, 15));
        store(pim, __builtin_shufflevector(ai, bi, 0, 1, 2, 3, 8, 9, 10, 11));
        store(pim + 8, __builtin_shufflevector(ai, bi, 4, 5, 6, 7, 12, 13, 14, 15));
    }
    groups *= 2;

    const v8 sign8 = {sinSign, sinSign, sinSign, sinSign, sinSign, sinSign, sinSign, sinSign};
    // Span 2: four groups a step, each two tops then two bottoms.
    for (int64_t g = 0; g < groups; g += 4) {
        float* pre = wre + 4 * g;
        float* pim = wim + 4 * g;
        const v8 xr = load(pre, v8{}), yr = load(pre + 8, v8{});
        const v8 xi = load(pim, v8{}), yi = load(pim + 8, v8{});
        v8 ar = __builtin_shufflevector(xr, yr, 0, 1, 4, 5, 8, 9, 12, 13);
        v8 br = __builtin_shufflevector(xr, yr, 2, 3, 6, 7, 10, 11, 14, 15);
        v8 ai = __builtin_shufflevector(xi, yi, 0, 1, 4, 5, 8, 9, 12, 13);
        v8 bi = __builtin_shufflevector(xi, yi, 2, 3, 6, 7, 10, 11, 14, 15);
        const float* c = cosTable + g;
        const float* t = sinTable + g;
        const v8 wr = {c[0], c[0], c[1], c[1], c[2], c[2], c[3], c[3]};
        const v8 ws = {t[0], t[0], t[1], t[1], t[2], t[2], t[3], t[3]};
        butterfly(ar, ai, br, bi, wr, sign8 * ws);
        store(pre, __builtin_shufflevector(ar, br, 0, 1, 8, 9, 2, 3, 10, 11));
        store(pre + 8, __builtin_shufflevector(ar, br, 4, 5, 12, 13, 6, 7, 14, 15));
        store(pim, __builtin_shufflevector(ai, bi, 0, 1, 8, 9, 2, 3, 10, 11));
        store(pim + 8, __builtin_shufflevector(ai, bi, 4, 5, 12, 13, 6, 7, 14, 15));
    }
    groups *= 2;

    // Last stage: top 2j, bottom 2j+1, factor j; eight groups a step.
    for (int64_t j = 0; j < groups; j += 8) {
        float* pre = wre + 2 * j;
        float* pim = wim + 2 * j;
        const v8 xr = load(pre, v8{}), yr = load(pre + 8, v8{});
        const v8 xi = load(pim, v8{}), yi = load(pim + 8, v8{});
        v8 ar = __builtin_shufflevector(xr, yr, 0, 2, 4, 6, 8, 10, 12, 14);
        v8 br = __builtin_shufflevector(xr, yr, 1, 3, 5, 7, 9, 11, 13, 15);
        v8 ai = __builtin_shufflevector(xi, yi, 0, 2, 4, 6, 8, 10, 12, 14);
        v8 bi = __builtin_shufflevector(xi, yi, 1, 3, 5, 7, 9, 11, 13, 15);
        butterfly(ar, ai, br, bi, load(cosTable + j, v8{}), sign8 * load(sinTable + j, v8{}));
        store(pre, __builtin_shufflevector(ar, br, 0, 8, 1, 9, 2, 10, 3, 11));
        store(pre + 8, __builtin_shufflevector(ar, br, 4, 12, 5, 13, 6, 14, 7, 15));
        store(pim, __builtin_shufflevector(ai, bi, 0, 8, 1, 9, 2, 10, 3, 11));
        store(pim + 8, __builtin_shufflevector(ai, bi, 4, 12, 5, 13, 6, 14, 7, 15));
    }

    // The reorder's transposes (see transform): of its four lanes, 0 lands
    // at line rev(j) and 2 at rev(j) + n/4, the lines below n/2.
    auto lanes02 = [q](const float* src, int64_t j, v4& lane0, v4& lane2) {
        const v4 a = load(src + j, v4{}), b = load(src + j + q, v4{});
        const v4 c = load(src + j + 2 * q, v4{}), d = load(src + j + 3 * q, v4{});
        const v4 ac01 = __builtin_shufflevector(a, c, 0, 4, 1, 5);
        const v4 ac23 = __builtin_shufflevector(a, c, 2, 6, 3, 7);
        const v4 bd01 = __builtin_shufflevector(b, d, 0, 4, 1, 5);
        const v4 bd23 = __builtin_shufflevector(b, d, 2, 6, 3, 7);
        lane0 = __builtin_shufflevector(ac01, bd01, 0, 1, 4, 5);
        lane2 = __builtin_shufflevector(ac23, bd23, 0, 1, 4, 5);
    };
    int64_t r = 0;
    for (int64_t j = 0; j < q; j += 4) {
        v4 re0, re2, im0, im2;
        lanes02(wre, j, re0, re2);
        lanes02(wim, j, im0, im2);
        store(power + r, re0 * re0 + im0 * im0);
        store(power + r + q, re2 * re2 + im2 * im2);
        const int t = __builtin_ctzll(static_cast<unsigned long long>(j / 4 + 1)) + 1;
        r ^= q - (q >> t);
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
