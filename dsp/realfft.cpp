// In-place single-precision radix-2 FFT of interleaved complex data and the
// real transform of 2n samples built on it. Owns the statics PI and TWOPI.
#include "dsp/realfft.h"

#include <cmath>
#include <cstring>

// Single-precision pi and 2*pi (0x40490fdb, 0x40c90fdb); zero until the first
// call of rfft sets them.
static float PI = 0.0f;
static float TWOPI = 0.0f;

namespace {

// Four single-precision lanes (SSE on x86-64). Each lane performs exactly the
// float operations of one scalar butterfly, in the same order, and the
// butterflies of one stage touch disjoint points, so running four of them side
// by side gives the same bits as running them one after another.
typedef float v4 __attribute__((vector_size(16)));
typedef int v4i __attribute__((vector_size(16)));

inline v4 load4(const float* p)
{
    v4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store4(float* p, v4 v) { std::memcpy(p, &v, sizeof v); }
inline v4 splat(float f) { return v4{f, f, f, f}; }

// Splits four interleaved points p[0 .. 7] into real and imaginary lanes,
// and back.
inline void deinterleave(const float* p, v4& re, v4& im)
{
    const v4 a = load4(p), b = load4(p + 4);
    re = __builtin_shuffle(a, b, v4i{0, 2, 4, 6});
    im = __builtin_shuffle(a, b, v4i{1, 3, 5, 7});
}
inline void interleave(float* p, v4 re, v4 im)
{
    store4(p, __builtin_shuffle(re, im, v4i{0, 4, 1, 5}));
    store4(p + 4, __builtin_shuffle(re, im, v4i{2, 6, 3, 7}));
}

// 4 x 4 transpose; its own inverse.
inline void transpose(v4& a, v4& b, v4& c, v4& d)
{
    const v4 t0 = __builtin_shuffle(a, b, v4i{0, 4, 1, 5});
    const v4 t1 = __builtin_shuffle(a, b, v4i{2, 6, 3, 7});
    const v4 t2 = __builtin_shuffle(c, d, v4i{0, 4, 1, 5});
    const v4 t3 = __builtin_shuffle(c, d, v4i{2, 6, 3, 7});
    a = __builtin_shuffle(t0, t2, v4i{0, 1, 4, 5});
    b = __builtin_shuffle(t0, t2, v4i{2, 3, 6, 7});
    c = __builtin_shuffle(t1, t3, v4i{0, 1, 4, 5});
    d = __builtin_shuffle(t1, t3, v4i{2, 3, 6, 7});
}

// Seeds of the twiddle recurrence for angle theta: wpr = -2 sin^2(theta/2),
// wpi = sin(theta), each evaluated in double and rounded to float.
void twiddleSeeds(float theta, float& wpr, float& wpi)
{
    const double s = std::sin(static_cast<double>(theta) / 2.0);
    wpr = static_cast<float>(-2.0 * s * s);
    wpi = static_cast<float>(std::sin(static_cast<double>(theta)));
}

// One step of the rotation w <- w * e^(i*theta), as increments on w. The
// factors of a stage are exactly the values this sequence produces.
inline void advanceTwiddle(float& wr, float& wi, float wpr, float wpi)
{
    const float t = wr;
    wr = wr + (t * wpr - wi * wpi);
    wi = wi + (wi * wpr + t * wpi);
}

// The next four factors of the sequence as lanes; w advances four steps.
inline void nextFourTwiddles(float& wr, float& wi, float wpr, float wpi, v4& vr, v4& vi)
{
    const float r0 = wr, i0 = wi;
    advanceTwiddle(wr, wi, wpr, wpi);
    const float r1 = wr, i1 = wi;
    advanceTwiddle(wr, wi, wpr, wpi);
    const float r2 = wr, i2 = wi;
    advanceTwiddle(wr, wi, wpr, wpi);
    const float r3 = wr, i3 = wi;
    advanceTwiddle(wr, wi, wpr, wpi);
    vr = v4{r0, r1, r2, r3};
    vi = v4{i0, i1, i2, i3};
}

// The complex butterfly: t = w * bottom, bottom <- top - t, top <- top + t.
template <typename T>
inline void butterfly(T& ar, T& ai, T& br, T& bi, T wr, T wi)
{
    const T tr = wr * br - wi * bi;
    const T ti = wr * bi + wi * br;
    br = ar - tr;
    bi = ai - ti;
    ar = ar + tr;
    ai = ai + ti;
}

// One step of the real-spectrum split on point i (x1, x2) and its mirror
// n - i (x3, x4). When the two coincide (i = n/2) the mirror's values are the
// ones left in memory, as they are written last.
template <typename T>
inline void splitStep(T& x1, T& x2, T& x3, T& x4, T wr, T wi, T c1, T c2)
{
    const T h1r = c1 * (x1 + x3);
    const T h1i = c1 * (x2 - x4);
    const T h2r = -c2 * (x2 + x4);
    const T h2i = c2 * (x1 - x3);
    x1 = h1r + wr * h2r - wi * h2i;
    x2 = h1i + wr * h2i + wi * h2r;
    x3 = h1r - wr * h2r + wi * h2i;
    x4 = -h1i + wr * h2i + wi * h2r;
}

// Stage with mmax = 2 (factor 1 + 0i): each group of four floats is one
// butterfly; four groups per step, transposed into lanes.
void firstStage(float* x, int64_t nd, float wr, float wi)
{
    int64_t i = 0;
    const v4 vr = splat(wr), vi = splat(wi);
    for (; i + 16 <= nd; i += 16) {
        v4 a = load4(x + i), b = load4(x + i + 4), c = load4(x + i + 8), d = load4(x + i + 12);
        transpose(a, b, c, d);  // a, b: top re, im; c, d: bottom re, im
        butterfly(a, b, c, d, vr, vi);
        transpose(a, b, c, d);
        store4(x + i, a);
        store4(x + i + 4, b);
        store4(x + i + 8, c);
        store4(x + i + 12, d);
    }
    for (; i < nd; i += 4)
        butterfly(x[i], x[i + 1], x[i + 2], x[i + 3], wr, wi);
}

// Stage with mmax >= 4 on interleaved data, two factors per step: lanes
// (re, im) of points m and m+2 (floats) in every group. With the swapped
// bottom S = (im, re, ...), t = Wr * B + Wi * S with Wr = (wr, wr) and
// Wi = (-wi, wi) per point gives (wr*re - wi*im, wr*im + wi*re): adding the
// product of a negated factor is the same IEEE operation as subtracting the
// product, so every lane carries the scalar butterfly's bits. The last stage
// also applies the final scale, as the next operation on each element.
void laterStage(float* x, int64_t nd, int64_t mmax, float& wr, float& wi, float wpr, float wpi,
                bool last, float scale)
{
    const int64_t step = 2 * mmax;
    const v4 scale4 = splat(scale);
    for (int64_t m = 0; m < mmax; m += 4) {
        const float ar = wr, ai = wi;
        advanceTwiddle(wr, wi, wpr, wpi);
        const float br = wr, bi = wi;
        advanceTwiddle(wr, wi, wpr, wpi);
        const v4 fr = {ar, ar, br, br};
        const v4 fi = {-ai, ai, -bi, bi};
        for (int64_t i = m; i < nd; i += step) {
            const v4 top = load4(x + i);
            const v4 bottom = load4(x + i + mmax);
            const v4 swapped = __builtin_shuffle(bottom, v4i{1, 0, 3, 2});
            const v4 t = fr * bottom + fi * swapped;
            if (last) {
                store4(x + i + mmax, (top - t) * scale4);
                store4(x + i, (top + t) * scale4);
            } else {
                store4(x + i + mmax, top - t);
                store4(x + i, top + t);
            }
        }
    }
}

}  // namespace

void bit_reverse(float* x, int64_t count)
{
    // j runs through the bit-reversed pair indices as a reversed counter:
    // adding one to i flips its trailing ones and the zero above them, which
    // flips as many top bits of j. Every pair is rewritten; those with
    // j <= i get their current values back, so no branch depends on data.
    const int64_t pairs = count / 2;
    int64_t j = 0;
    for (int64_t i = 0; i < pairs; ++i) {
        uint64_t a, b;
        std::memcpy(&a, x + 2 * i, sizeof a);
        std::memcpy(&b, x + 2 * j, sizeof b);
        const bool swap = j > i;
        const uint64_t toI = swap ? b : a;
        const uint64_t toJ = swap ? a : b;
        std::memcpy(x + 2 * j, &toJ, sizeof toJ);
        std::memcpy(x + 2 * i, &toI, sizeof toI);
        const int flipped = __builtin_ctzll(static_cast<unsigned long long>(i + 1)) + 1;
        j ^= pairs - (pairs >> flipped);
    }
}

void cfft(float* x, int64_t n, int direction)
{
    const int64_t nd = 2 * n;
    const float scale = direction ? static_cast<float>(1.0 / static_cast<double>(nd)) : 2.0f;
    bool scaled = false;
    bit_reverse(x, nd);

    for (int64_t mmax = 2; mmax < nd;) {
        const int64_t step = 2 * mmax;
        const float theta = direction ? TWOPI / static_cast<float>(mmax)
                                      : TWOPI / static_cast<float>(-mmax);
        float wpr, wpi;
        twiddleSeeds(theta, wpr, wpi);
        float wr = 1.0f;
        float wi = 0.0f;
        if (mmax == 2) {
            firstStage(x, nd, wr, wi);
        } else {
            laterStage(x, nd, mmax, wr, wi, wpr, wpi, step >= nd, scale);
            scaled = step >= nd;
        }
        mmax = step;
    }

    if (scaled)
        return;
    const v4 scale4 = splat(scale);
    int64_t i = 0;
    for (; i + 4 <= nd; i += 4)
        store4(x + i, load4(x + i) * scale4);
    for (; i < nd; ++i)
        x[i] = x[i] * scale;
}

void rfft(float* x, int64_t n, int direction)
{
    static int first = 1;
    if (first) {
        PI = 3.1415927f;
        TWOPI = 6.2831855f;
        first = 0;
    }

    float theta = PI / static_cast<float>(n);
    float wr = 1.0f;
    float wi = 0.0f;
    const float c1 = 0.5f;
    float c2;
    // Pair 0's mirror (index 2n) lies past the end; xr, xi stand in for it.
    float xr;
    float xi;
    if (direction) {
        c2 = -0.5f;
        cfft(x, n, direction);
        xr = x[0];
        xi = x[1];
    } else {
        c2 = 0.5f;
        theta = -theta;
        xr = x[1];
        xi = 0.0f;
        x[1] = 0.0f;
    }

    float wpr, wpi;
    twiddleSeeds(theta, wpr, wpi);

    // i = 0 against the stand-ins.
    splitStep(x[0], x[1], xr, xi, wr, wi, c1, c2);
    advanceTwiddle(wr, wi, wpr, wpi);

    // Points i .. i+3 and their mirrors n-i .. n-i-3 (all distinct while
    // i + 3 < n/2), four per step.
    int64_t i = 1;
    const v4 c1v = splat(c1), c2v = splat(c2);
    for (; i + 3 < n / 2; i += 4) {
        v4 vr, vi;
        nextFourTwiddles(wr, wi, wpr, wpi, vr, vi);
        v4 x1, x2;
        deinterleave(x + 2 * i, x1, x2);
        float* mirror = x + 2 * (n - i - 3);  // points n-i-3 .. n-i
        const v4 lo = load4(mirror), hi = load4(mirror + 4);
        v4 x3 = __builtin_shuffle(lo, hi, v4i{6, 4, 2, 0});
        v4 x4 = __builtin_shuffle(lo, hi, v4i{7, 5, 3, 1});
        splitStep(x1, x2, x3, x4, vr, vi, c1v, c2v);
        interleave(x + 2 * i, x1, x2);
        store4(mirror, __builtin_shuffle(x3, x4, v4i{3, 7, 2, 6}));
        store4(mirror + 4, __builtin_shuffle(x3, x4, v4i{1, 5, 0, 4}));
    }
    for (; i <= n / 2; ++i) {
        splitStep(x[2 * i], x[2 * i + 1], x[2 * n - 2 * i], x[2 * n - 2 * i + 1], wr, wi, c1, c2);
        advanceTwiddle(wr, wi, wpr, wpi);
    }

    if (direction)
        x[1] = xr;
    else
        cfft(x, n, direction);
}
