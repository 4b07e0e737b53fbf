// The steps the model's FFT engine is made of, shared by the four-lane code
// (vesk_fft.cpp) and the eight-lane code compiled for AVX (vesk_fft_avx.cpp):
// the lane types, a butterfly, the first two stages together, the stages
// one at a time and the reorder's step. Internal to those two files; each gets its own copies
// (an unnamed namespace), so code built for AVX never stands in for the
// other.
#pragma once

#include <cstdint>
#include <cstring>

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

#if defined(__AVX__)
// Eight lanes, for the code compiled for AVX (vesk_fft_avx.cpp): the same
// per-lane operations as v4's.
typedef float v8 __attribute__((vector_size(32)));

inline v8 load(const float* p, v8) {
    v8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store(float* p, v8 v) { std::memcpy(p, &v, sizeof v); }
#endif

// f in every lane of a T.
template <typename T>
T splat(float f);
template <>
inline v4 splat<v4>(float f) {
    return v4{f, f, f, f};
}
#if defined(__AVX__)
template <>
inline v8 splat<v8>(float f) {
    return v8{f, f, f, f, f, f, f, f};
}
#endif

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

// The stages from span down to minSpan on the split work buffer (wre,
// wim): one factor per group, runs of span contiguous tops and bottoms, a
// T's lanes of butterflies a step (minSpan at least that many). Leaves span
// and groups at the first stage it did not run.
template <typename T>
__attribute__((always_inline)) inline void singleStages(float* wre, float* wim, const float* cosTable,
                                                        const float* sinTable, float sinSign, int64_t& span,
                                                        int64_t& groups, int64_t minSpan) {
    constexpr int64_t lanes = sizeof(T) / sizeof(float);
    for (; span >= minSpan; span /= 2, groups *= 2) {
        for (int64_t g = 0; g < groups; ++g) {
            const T wr = splat<T>(cosTable[g]);
            const T wi = splat<T>(sinSign * sinTable[g]);
            float* tre = wre + 2 * span * g;
            float* tim = wim + 2 * span * g;
            for (int64_t k = 0; k < span; k += lanes) {
                T ar = load(tre + k, T{}), ai = load(tim + k, T{});
                T br = load(tre + k + span, T{}), bi = load(tim + k + span, T{});
                butterfly(ar, ai, br, bi, wr, wi);
                store(tre + k, ar);
                store(tim + k, ai);
                store(tre + k + span, br);
                store(tim + k + span, bi);
            }
        }
    }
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

}  // namespace
