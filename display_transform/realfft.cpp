// In-place single-precision radix-2 FFT of interleaved complex data and the
// real transform of 2n samples built on it.
#include "display_transform/realfft.h"

#include <cmath>
#include <cstring>

// Single-precision pi and 2*pi (0x40490fdb, 0x40c90fdb).
constexpr float PI = 3.1415927f;
constexpr float TWOPI = 6.2831855f;

// How the code is fast without changing a bit of the result:
// - Four single-precision lanes (SSE on x86-64) each perform exactly the float
//   operations of one scalar butterfly, in the same order. The butterflies of
//   one stage touch disjoint points, so running them side by side, or in
//   another order, gives the bits of running them one after another.
// - The twiddle factors come only from the recurrence, which is a serial
//   chain: its latency, not the arithmetic, bounds the long stages. Where a
//   chain is long it is run as two halves side by side; the second half
//   starts from the value the recurrence reaches at the midpoint, obtained by
//   running the same recurrence during the stage before (where it overlaps
//   that stage's own chain). Same operations, same values, no table.

namespace {

typedef float v4 __attribute__((vector_size(16)));

inline v4 load4(const float* p) {
    v4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store4(float* p, v4 v) { std::memcpy(p, &v, sizeof v); }
inline v4 splat(float f) { return v4{f, f, f, f}; }

// Splits four interleaved points p[0 .. 7] into real and imaginary lanes,
// and back.
inline void deinterleave(const float* p, v4& re, v4& im) {
    const v4 a = load4(p), b = load4(p + 4);
    re = __builtin_shufflevector(a, b, 0, 2, 4, 6);
    im = __builtin_shufflevector(a, b, 1, 3, 5, 7);
}
inline void interleave(float* p, v4 re, v4 im) {
    store4(p, __builtin_shufflevector(re, im, 0, 4, 1, 5));
    store4(p + 4, __builtin_shufflevector(re, im, 2, 6, 3, 7));
}

// 4 x 4 transpose; its own inverse.
inline void transpose(v4& a, v4& b, v4& c, v4& d) {
    const v4 t0 = __builtin_shufflevector(a, b, 0, 4, 1, 5);
    const v4 t1 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
    const v4 t2 = __builtin_shufflevector(c, d, 0, 4, 1, 5);
    const v4 t3 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
    a = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    b = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    c = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    d = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

// The twiddle recurrence of one angle theta: w starts at 1 + 0i and each
// step multiplies it by e^(i*theta), as increments on w, with the seeds
// wpr = -2 sin^2(theta/2) and wpi = sin(theta) evaluated in double and
// rounded to float.
struct Rotor {
    float wr;
    float wi;
    float wpr;
    float wpi;

    Rotor() : wr(1.0f), wi(0.0f), wpr(0.0f), wpi(0.0f) {}
    explicit Rotor(float theta) : wr(1.0f), wi(0.0f) {
        const double s = std::sin(static_cast<double>(theta) / 2.0);
        wpr = static_cast<float>(-2.0 * s * s);
        wpi = static_cast<float>(std::sin(static_cast<double>(theta)));
    }

    void advance() {
        const float t = wr;
        wr = wr + (t * wpr - wi * wpi);
        wi = wi + (wi * wpr + t * wpi);
    }
};

// Two recurrences side by side in one vector, lanes (wr, wi) of the first and
// (wr, wi) of the second. A step is w + (w * P + swap(w) * Q) with
// P = (wpr, wpr) and Q = (-wpi, wpi) per rotor: lane wr gets
// wr + (wr*wpr + -(wi*wpi)), lane wi gets wi + (wi*wpr + wr*wpi), which are
// the scalar step's operations (adding a negated product is subtracting it).
struct RotorPair {
    v4 w;
    v4 p;
    v4 q;

    RotorPair(const Rotor& a, const Rotor& b)
        : w{a.wr, a.wi, b.wr, b.wi}, p{a.wpr, a.wpr, b.wpr, b.wpr}, q{-a.wpi, a.wpi, -b.wpi, b.wpi} {}

    void advance() { w = w + (w * p + __builtin_shufflevector(w, w, 1, 0, 3, 2) * q); }

    Rotor second() const {
        Rotor r;
        r.wr = w[2];
        r.wi = w[3];
        r.wpr = p[2];
        r.wpi = q[3];
        return r;
    }
};

// The angle of the cfft stage with mmax floats per half-group.
float stageAngle(int64_t mmax, int direction) {
    return direction ? TWOPI / static_cast<float>(mmax) : TWOPI / static_cast<float>(-mmax);
}

// The complex butterfly: t = w * bottom, bottom <- top - t, top <- top + t.
template <typename T>
inline void butterfly(T& ar, T& ai, T& br, T& bi, T wr, T wi) {
    const T tr = wr * br - wi * bi;
    const T ti = wr * bi + wi * br;
    br = ar - tr;
    bi = ai - ti;
    ar = ar + tr;
    ai = ai + ti;
}

// Stage with mmax = 2 (factor 1 + 0i): each group of four floats is one
// butterfly (top point, bottom point); two groups per step, in the
// interleaved form of twoButterflies below.
void firstStage(float* x, int64_t nd) {
    const float wr = 1.0f, wi = 0.0f;
    const v4 fr = splat(wr);
    const v4 fi = {-wi, wi, -wi, wi};
    int64_t i = 0;
    for (; i + 8 <= nd; i += 8) {
        const v4 a = load4(x + i), b = load4(x + i + 4);
        const v4 top = __builtin_shufflevector(a, b, 0, 1, 4, 5);
        const v4 bottom = __builtin_shufflevector(a, b, 2, 3, 6, 7);
        const v4 swapped = __builtin_shufflevector(a, b, 3, 2, 7, 6);
        const v4 t = fr * bottom + fi * swapped;
        const v4 newTop = top + t;
        const v4 newBottom = top - t;
        store4(x + i, __builtin_shufflevector(newTop, newBottom, 0, 1, 4, 5));
        store4(x + i + 4, __builtin_shufflevector(newTop, newBottom, 2, 3, 6, 7));
    }
    for (; i < nd; i += 4) butterfly(x[i], x[i + 1], x[i + 2], x[i + 3], wr, wi);
}

// For a stage with mmax >= 4: the butterflies of two consecutive factors
// a, b at floats m and m + 2 of every group, on interleaved lanes, given as
// fr = (ar, ar, br, br) and fi = (-ai, ai, -bi, bi). With the swapped bottom
// S = (im, re, ...), t = fr * B + fi * S is (wr*re - wi*im, wr*im + wi*re)
// per point: adding the product of the negated factor is the same IEEE
// operation as subtracting the product. In the last stage each result is
// then scaled, its next operation in any case.
__attribute__((always_inline)) inline void twoButterflies(float* x, int64_t nd, int64_t mmax, int64_t m, v4 fr, v4 fi,
                                                          bool last, v4 scale) {
    for (int64_t i = m; i < nd; i += 2 * mmax) {
        const v4 top = load4(x + i);
        const v4 bottom = load4(x + i + mmax);
        const v4 swapped = __builtin_shufflevector(bottom, bottom, 1, 0, 3, 2);
        const v4 t = fr * bottom + fi * swapped;
        if (last) {
            store4(x + i + mmax, (top - t) * scale);
            store4(x + i, (top + t) * scale);
        } else {
            store4(x + i + mmax, top - t);
            store4(x + i, top + t);
        }
    }
}

// The next two factors of w (w advances two steps) as fr, fi above.
__attribute__((always_inline)) inline void twoFactors(Rotor& w, v4& fr, v4& fi) {
    const float ar = w.wr, ai = w.wi;
    w.advance();
    const float br = w.wr, bi = w.wi;
    w.advance();
    fr = v4{ar, ar, br, br};
    fi = v4{-ai, ai, -bi, bi};
}

// The same for both rotors of a pair: states s0, s1 of the pair give
// (fr, fi) of its first rotor in lanes 0, 1 and of its second in lanes 2, 3.
__attribute__((always_inline)) inline void twoFactors(RotorPair& w, v4& fr1, v4& fi1, v4& fr2, v4& fi2) {
    const v4 s0 = w.w;
    w.advance();
    const v4 s1 = w.w;
    w.advance();
    const v4 negateRe = {-1.0f, 1.0f, -1.0f, 1.0f};
    fr1 = __builtin_shufflevector(s0, s1, 0, 0, 4, 4);
    fi1 = __builtin_shufflevector(s0, s1, 1, 1, 5, 5) * negateRe;
    fr2 = __builtin_shufflevector(s0, s1, 2, 2, 6, 6);
    fi2 = __builtin_shufflevector(s0, s1, 3, 3, 7, 7) * negateRe;
}

// The cfft body. When `carry` is given and n >= 8 it is advanced n/4 steps
// alongside the last stage (a chain that overlaps it for free); returns
// whether it was.
bool complexTransform(float* x, int64_t n, int direction, Rotor* carry) {
    const int64_t nd = 2 * n;
    const float scale = direction ? static_cast<float>(1.0 / static_cast<double>(nd)) : 2.0f;
    const v4 scale4 = splat(scale);
    // The last stage runs its nd/4 factors as two halves when it has at least
    // two per half; its second half starts from the value that its
    // recurrence reaches after nd/8 steps, run during the stage before.
    const bool split = nd >= 16;
    bool carried = false;

    bit_reverse(x, nd);

    // Rotors are kept in locals: x may alias any float the caller passes in.
    Rotor side = carry ? *carry : Rotor();
    Rotor lastHalf;
    v4 fr, fi, fr2, fi2;
    for (int64_t mmax = 2; mmax < nd; mmax *= 2) {
        Rotor w(stageAngle(mmax, direction));
        if (mmax == 2) {
            firstStage(x, nd);
        } else if (split && 2 * mmax == nd) {
            // Both halves in one pair; the carried rotor rides along in a
            // second pair (its other lanes unused).
            RotorPair halves(w, lastHalf);
            RotorPair sidePair(side, side);
            for (int64_t m = 0; m < mmax / 2; m += 4) {
                twoFactors(halves, fr, fi, fr2, fi2);
                twoButterflies(x, nd, mmax, m, fr, fi, true, scale4);
                twoButterflies(x, nd, mmax, m + mmax / 2, fr2, fi2, true, scale4);
                if (carry) {
                    sidePair.advance();
                    sidePair.advance();
                }
            }
            if (carry) {
                *carry = sidePair.second();
                carried = true;
            }
        } else if (split && 4 * mmax == nd) {
            // Alongside this stage's factors, the last stage's recurrence
            // runs nd/8 steps, to its midpoint. Two scalar chains: their
            // steps are shorter than a pair's, and this stage waits on them.
            lastHalf = Rotor(stageAngle(2 * mmax, direction));
            for (int64_t m = 0; m < mmax; m += 4) {
                twoFactors(w, fr, fi);
                twoButterflies(x, nd, mmax, m, fr, fi, false, scale4);
                lastHalf.advance();
                lastHalf.advance();
            }
        } else {
            for (int64_t m = 0; m < mmax; m += 4) {
                twoFactors(w, fr, fi);
                twoButterflies(x, nd, mmax, m, fr, fi, 2 * mmax >= nd, scale4);
            }
        }
    }

    // Without a stage of mmax >= 4 nothing has scaled the data yet.
    if (nd <= 4) {
        for (int64_t i = 0; i < nd; ++i) x[i] = x[i] * scale;
    }
    return carried;
}

// One step of the real-spectrum split on point i (x1, x2) and its mirror
// n - i (x3, x4). When the two coincide (i = n/2) the mirror's values are the
// ones left in memory, as they are written last.
template <typename T>
inline void splitStep(T& x1, T& x2, T& x3, T& x4, T wr, T wi, T c1, T c2) {
    const T h1r = c1 * (x1 + x3);
    const T h1i = c1 * (x2 - x4);
    const T h2r = -c2 * (x2 + x4);
    const T h2i = c2 * (x1 - x3);
    x1 = h1r + wr * h2r - wi * h2i;
    x2 = h1i + wr * h2i + wi * h2r;
    x3 = h1r - wr * h2r + wi * h2i;
    x4 = -h1i + wr * h2i + wi * h2r;
}

// splitStep for point i (1 <= i <= n/2), w then advanced one step.
__attribute__((always_inline)) inline void splitPoint(float* x, int64_t n, int64_t i, Rotor& w, float c1, float c2) {
    splitStep(x[2 * i], x[2 * i + 1], x[2 * n - 2 * i], x[2 * n - 2 * i + 1], w.wr, w.wi, c1, c2);
    w.advance();
}

// splitStep for points i .. i+3 against their mirrors n-i .. n-i-3, all
// distinct for i + 3 < n/2, with the factors (wr, wi) in lanes.
__attribute__((always_inline)) inline void splitFour(float* x, int64_t n, int64_t i, v4 wr, v4 wi, v4 c1, v4 c2) {
    v4 x1, x2;
    deinterleave(x + 2 * i, x1, x2);
    float* mirror = x + 2 * (n - i - 3);  // points n-i-3 .. n-i
    const v4 lo = load4(mirror), hi = load4(mirror + 4);
    v4 x3 = __builtin_shufflevector(lo, hi, 6, 4, 2, 0);
    v4 x4 = __builtin_shufflevector(lo, hi, 7, 5, 3, 1);
    splitStep(x1, x2, x3, x4, wr, wi, c1, c2);
    interleave(x + 2 * i, x1, x2);
    store4(mirror, __builtin_shufflevector(x3, x4, 3, 7, 2, 6));
    store4(mirror + 4, __builtin_shufflevector(x3, x4, 1, 5, 0, 4));
}

// The next four factors of w as lanes; w advances four steps.
__attribute__((always_inline)) inline void fourFactors(Rotor& w, v4& wr, v4& wi) {
    const float r0 = w.wr, i0 = w.wi;
    w.advance();
    const float r1 = w.wr, i1 = w.wi;
    w.advance();
    const float r2 = w.wr, i2 = w.wi;
    w.advance();
    const float r3 = w.wr, i3 = w.wi;
    w.advance();
    wr = v4{r0, r1, r2, r3};
    wi = v4{i0, i1, i2, i3};
}

// The same for both rotors of a pair: four states, transposed.
__attribute__((always_inline)) inline void fourFactors(RotorPair& w, v4& wr1, v4& wi1, v4& wr2, v4& wi2) {
    wr1 = w.w;
    w.advance();
    wi1 = w.w;
    w.advance();
    wr2 = w.w;
    w.advance();
    wi2 = w.w;
    w.advance();
    transpose(wr1, wi1, wr2, wi2);
}

}  // namespace

void bit_reverse(float* x, int64_t count) {
    // Pair i goes to rev(i) and back, so pairs are swapped where rev(i) > i.
    // Every visited pair is rewritten; those with rev(i) <= i get their
    // current values back, so no branch depends on the index pattern.
    const auto exchange = [x](int64_t i, int64_t j) {
        uint64_t a, b;
        std::memcpy(&a, x + 2 * i, sizeof a);
        std::memcpy(&b, x + 2 * j, sizeof b);
        const bool swap = j > i;
        const uint64_t toI = swap ? b : a;
        const uint64_t toJ = swap ? a : b;
        std::memcpy(x + 2 * j, &toJ, sizeof toJ);
        std::memcpy(x + 2 * i, &toI, sizeof toI);
    };
    const int64_t pairs = count / 2;
    if (pairs < 4) return;  // one or two pairs are their own reversal
    // For i = 4u + l, rev(i) = rev(4u) + rev(l), rev(l) being 0, P/2, P/4
    // and 3P/4 for P pairs; rev(4u) runs as a reversed counter: adding one
    // to u flips its t trailing ones and the zero above, which flips the top
    // t bits of its (log2 P - 2)-bit reversal.
    const int64_t quarter = pairs / 4;
    int64_t r = 0;
    for (int64_t u = 0; u < quarter; ++u) {
        exchange(4 * u, r);
        exchange(4 * u + 1, r + 2 * quarter);
        exchange(4 * u + 2, r + quarter);
        exchange(4 * u + 3, r + 3 * quarter);
        const int t = __builtin_ctzll(static_cast<unsigned long long>(u + 1)) + 1;
        r ^= quarter - (quarter >> t);
    }
}

void cfft(float* x, int64_t n, int direction) { complexTransform(x, n, direction, nullptr); }

void rfft(float* x, int64_t n, int direction) {
    float theta = PI / static_cast<float>(n);
    const float c1 = 0.5f;
    float c2;
    // Pair 0's mirror (index 2n) lies past the end; xr, xi stand in for it.
    float xr;
    float xi;
    // The split's factors w_0 .. w_{n/2}, and (forward only) a second run of
    // the same recurrence carried n/4 steps through the transform's last
    // stage, so that the two halves of the split can run side by side.
    bool halves = false;
    if (direction) {
        c2 = -0.5f;
    } else {
        c2 = 0.5f;
        theta = -theta;
    }
    Rotor w(theta);
    Rotor secondHalf = w;
    if (direction) {
        halves = complexTransform(x, n, direction, &secondHalf);
        xr = x[0];
        xi = x[1];
    } else {
        xr = x[1];
        xi = 0.0f;
        x[1] = 0.0f;
    }

    // i = 0 against the stand-ins.
    splitStep(x[0], x[1], xr, xi, w.wr, w.wi, c1, c2);
    w.advance();

    const v4 c1v = splat(c1), c2v = splat(c2);
    v4 wr, wi, wr2, wi2;
    int64_t i = 1;
    if (halves) {
        // Points 1 .. n/4-1 with w, n/4 .. n/2 with secondHalf (now w_{n/4}),
        // the two rotors side by side in one pair.
        RotorPair both(w, secondHalf);
        const int64_t q = n / 4;
        int64_t k = q;
        for (; i + 3 < q; i += 4, k += 4) {
            fourFactors(both, wr, wi, wr2, wi2);
            splitFour(x, n, i, wr, wi, c1v, c2v);
            splitFour(x, n, k, wr2, wi2, c1v, c2v);
        }
        // Hand the pair's states back to scalar rotors, the first at w_i.
        w.wr = both.w[0];
        w.wi = both.w[1];
        for (; i < q; ++i) splitPoint(x, n, i, w, c1, c2);
        w = both.second();
        i = k;
    }
    for (; i + 3 < n / 2; i += 4) {
        fourFactors(w, wr, wi);
        splitFour(x, n, i, wr, wi, c1v, c2v);
    }
    for (; i <= n / 2; ++i) splitPoint(x, n, i, w, c1, c2);

    if (direction)
        x[1] = xr;
    else
        complexTransform(x, n, direction, nullptr);
}
