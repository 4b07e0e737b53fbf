// VeskFFT: the model's split-layout radix-2 complex FFT (forward unscaled,
// inverse scaled by 1/n). Owns its twiddle tables and its scratch buffer.
#include "model/vesk_fft.h"

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "model/vesk_fft_avx.h"
#include "model/vesk_fft_steps.h"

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
    if (real && hasAvx()) vesk_avx::wideStages(wre, wim, cosTable, sinTable, sinSign, span, groups);
    singleStages<v4>(wre, wim, cosTable, sinTable, sinSign, span, groups, 4);

    const v4 sign4 = splat<v4>(sinSign);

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
        const v4 divisor = splat<v4>(fn);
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

}  // namespace

void VeskFFT::PowerOfReal(float* buf, float* power) {
    if (hasAvx() && size >= 64) {
        vesk_avx::realPower(buf, workBuffer, cosTable, sinTable, size, power);
        return;
    }
    transform(buf, workBuffer, cosTable, sinTable, size, stages, false, true);
    for (int64_t k = 0; k < size / 2; ++k) power[k] = buf[k] * buf[k] + buf[size + k] * buf[size + k];
}

void VeskFFT::FFT(float* buf) { transform(buf, workBuffer, cosTable, sinTable, size, stages, false); }

void VeskFFT::IFFT(float* buf) { transform(buf, workBuffer, cosTable, sinTable, size, stages, true); }

void VeskFFT::FFTOfReal(float* buf) { transform(buf, workBuffer, cosTable, sinTable, size, stages, false, true); }
