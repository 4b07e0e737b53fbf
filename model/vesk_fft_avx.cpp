// The model's FFT engine on eight lanes: the code the engine runs where the
// processor has AVX (vesk_fft.cpp asks it). This file alone is compiled
// with -mavx, and takes nothing from the standard library that another file
// could share, so no AVX instruction reaches the code that runs without it.
// No fused multiply-add: -mavx does not enable it.
#include "model/vesk_fft_avx.h"

#include "model/vesk_fft_steps.h"

namespace vesk_avx {

// The stages with span >= 8, eight butterflies a step; leaves span and
// groups at the first stage it did not run. Two stages at once where both
// have span >= 8: for group g of span s, the quarters A, B, C, D of its 2s
// values (k, k + s/2, k + s, k + 3s/2) take the butterflies (A, C) and
// (B, D) with factor g, then (A, B) with factor 2g and (C, D) with 2g + 1,
// the next stage's groups there. Each value goes through the same two
// butterflies as stage after stage, so the same bits, with one pass over
// the buffer instead of two.
void wideStages(float* wre, float* wim, const float* cosTable, const float* sinTable, float sinSign, int64_t& span,
                int64_t& groups) {
    for (; span >= 16; span /= 4, groups *= 4) {
        const int64_t h = span / 2;
        for (int64_t g = 0; g < groups; ++g) {
            const v8 w1r = splat<v8>(cosTable[g]), w1i = splat<v8>(sinSign * sinTable[g]);
            const v8 w2r = splat<v8>(cosTable[2 * g]), w2i = splat<v8>(sinSign * sinTable[2 * g]);
            const v8 w3r = splat<v8>(cosTable[2 * g + 1]), w3i = splat<v8>(sinSign * sinTable[2 * g + 1]);
            float* re = wre + 2 * span * g;
            float* im = wim + 2 * span * g;
            for (int64_t k = 0; k < h; k += 8) {
                float *a = re + k, *b = a + h, *c = a + span, *d = c + h;
                float *ai = im + k, *bi = ai + h, *ci = ai + span, *di = ci + h;
                v8 ar = load(a, v8{}), br = load(b, v8{}), cr = load(c, v8{}), dr = load(d, v8{});
                v8 aiv = load(ai, v8{}), biv = load(bi, v8{}), civ = load(ci, v8{}), div = load(di, v8{});
                butterfly(ar, aiv, cr, civ, w1r, w1i);
                butterfly(br, biv, dr, div, w1r, w1i);
                butterfly(ar, aiv, br, biv, w2r, w2i);
                butterfly(cr, civ, dr, div, w3r, w3i);
                store(a, ar);
                store(b, br);
                store(c, cr);
                store(d, dr);
                store(ai, aiv);
                store(bi, biv);
                store(ci, civ);
                store(di, div);
            }
        }
    }
    singleStages<v8>(wre, wim, cosTable, sinTable, sinSign, span, groups, 8);
}

// The transform of a real frame straight to the powers of lines 0 .. n/2-1:
// firstPass, the stages and the last stage of transform(buf, ..., real) with
// eight lanes wherever the four-lane code runs (the same operations per
// lane, in the same order), the last stage's tops only (the lines below
// n/2) and their powers re * re + im * im as powerSpectrum forms them, put
// in natural order. n >= 64, so that every step's lanes are whole. Writes
// work, buf's first n/2 floats and power.
void realPower(float* buf, float* work, const float* cosTable, const float* sinTable, int64_t n, float* power) {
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

}  // namespace vesk_avx
