// Guards the display transform: rfft's packed spectrum (positive exponent,
// scale 1/2n, DC and half-rate value in pair 0) and cfft's conventions against
// a double-precision DFT, bit_reverse's permutation, the inverse round trip,
// and bit-identity with a plain single-precision transcription of the
// algorithm (which a double-precision, fused or reordered build would break).
#include "display_transform/realfft.h"
#include "tests/support/dft_oracle.h"
#include "tests/support/float_bits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

using cd = std::complex<double>;

constexpr double kTwoPiD = 6.283185307179586;

// The fixed seed replays the same samples on every run, so a failing case can be reproduced.
std::vector<float> randomFloats(size_t count, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(count);
    for (float& f : v) f = dist(gen);
    return v;
}

// Half the entries +0 or -0, the rest random: exercises the signs of zero
// products and sums, where a reordered expression would show first.
std::vector<float> sparseSigned(size_t count, unsigned seed) {
    std::vector<float> v = randomFloats(count, seed);
    // A second generator with its own seed picks which entries to zero, so the choice does not
    // replay the sequence that produced the values.
    std::mt19937 gen(seed + 1);
    for (float& f : v) {
        const unsigned pick = gen() % 4;
        if (pick == 0)
            f = 0.0f;
        else if (pick == 1)
            f = -0.0f;
    }
    return v;
}

// Root of the mean squared magnitude; std::norm already returns the square. An empty vector would
// give 0/0, so callers pass at least one point.
double rms(const std::vector<cd>& v) {
    double s = 0.0;
    for (const cd& c : v) s += std::norm(c);
    return std::sqrt(s / static_cast<double>(v.size()));
}

// The packed result of rfft, unpacked into S[0 .. n].
std::vector<cd> unpack(const std::vector<float>& x, int64_t n) {
    // Real input makes bins 0 and n purely real, which is why both fit in the first pair. With n =
    // 8, x[0] is bin 0, x[1] is bin 8, and bin 3 is x[6], x[7].
    std::vector<cd> s(n + 1);
    s[0] = x[0];
    s[n] = x[1];
    for (int64_t k = 1; k < n; ++k) s[k] = cd(x[2 * k], x[2 * k + 1]);
    return s;
}

// Largest |got - want| over all points, relative to the rms of want.
double relativeError(const std::vector<cd>& got, const std::vector<cd>& want) {
    // Dividing by the rms of the whole spectrum, not by each bin, keeps a bin that happens to be
    // near zero from dominating. got must be at least as long as want.
    double worst = 0.0;
    for (size_t k = 0; k < want.size(); ++k) worst = std::max(worst, std::abs(got[k] - want[k]));
    return worst / rms(want);
}

// Plain transcription of the transform: one butterfly at a time, twiddles
// from the single-precision recurrence, seeds from double sines.
namespace plain {

const float kPi = 3.1415927f;
const float kTwoPi = 6.2831855f;

// Steps j through the bit-reversed order while i counts up; both are float indices of pairs. For
// count = 8, i = 0, 2, 4, 6 meets j = 0, 4, 2, 6, so only pairs 1 and 2 change places. The count
// must be twice a power of two.
void bitReverse(float* x, int64_t count) {
    int64_t j = 0;
    for (int64_t i = 0; i < count; i += 2) {
        // Swapping only when j is ahead of i exchanges each couple once; a second swap on the
        // later visit would undo the first.
        if (j > i) {
            std::swap(x[i], x[j]);
            std::swap(x[i + 1], x[j + 1]);
        }
        int64_t m = count / 2;
        // Adds one to j with the carry running from the top bit downwards. The m >= 2 bound ends
        // the loop when all bits are set, after the last pair.
        while (m >= 2 && j >= m) {
            j -= m;
            m /= 2;
        }
        j += m;
    }
}

// Transforms n complex pairs in place, n a power of two: reorder first, then merge blocks of
// doubling length, then scale. For n = 1 the merging loop is skipped and only the scale applies.
void cfft(float* x, int64_t n, int direction) {
    const int64_t nd = 2 * n;
    bitReverse(x, nd);
    int64_t mmax = 2;
    while (mmax < nd) {
        const int64_t step = 2 * mmax;
        const float theta = direction ? kTwoPi / static_cast<float>(mmax) : kTwoPi / static_cast<float>(-mmax);
        const double s = std::sin(0.5 * static_cast<double>(theta));
        // This is cos(theta) - 1 written as -2 sin²(theta/2), which avoids the cancellation of
        // subtracting 1 from a cosine close to 1.
        const float wpr = static_cast<float>(-2.0 * s * s);
        const float wpi = static_cast<float>(std::sin(static_cast<double>(theta)));
        float wr = 1.0f, wi = 0.0f;
        for (int64_t m = 0; m < mmax; m += 2) {
            for (int64_t i = m; i < nd; i += step) {
                const int64_t j = i + mmax;
                // Both rotated parts are taken before x[j] is overwritten, and x[j] is written
                // before x[i], because the difference still needs the old x[i].
                const float tr = wr * x[j] - wi * x[j + 1];
                const float ti = wr * x[j + 1] + wi * x[j];
                x[j] = x[i] - tr;
                x[j + 1] = x[i + 1] - ti;
                x[i] = x[i] + tr;
                x[i + 1] = x[i + 1] + ti;
            }
            // The update of wi needs the old wr, which the next line replaces.
            const float t = wr;
            wr = wr + (t * wpr - wi * wpi);
            wi = wi + (wi * wpr + t * wpi);
        }
        mmax = step;
    }
    // The two scales multiply to 1/n, cancelling the factor n that an unscaled forward and inverse
    // pair leaves behind.
    const float scale = direction ? static_cast<float>(1.0 / static_cast<double>(nd)) : 2.0f;
    for (int64_t i = 0; i < nd; ++i) x[i] = x[i] * scale;
}

// Handles 2n real samples as n complex pairs. Forward runs the half-length transform and then
// separates its bins into the real signal's spectrum; inverse recombines the bins first and
// transforms last.
void rfft(float* x, int64_t n, int direction) {
    float theta = kPi / static_cast<float>(n);
    float wr = 1.0f, wi = 0.0f;
    const float c1 = 0.5f;
    float c2, xr, xi;
    if (direction) {
        c2 = -0.5f;
        cfft(x, n, direction);
        // Bin 0 pairs with bin n, which has no slot of its own, so a copy of pair 0 stands in for
        // it. Without the copy, the writes at i = 0 would overwrite each other.
        xr = x[0];
        xi = x[1];
    } else {
        c2 = 0.5f;
        theta = -theta;
        // The packed x[1] is the real value of bin n. It moves to xr, and x[1] is cleared to serve
        // as the imaginary part of bin 0.
        xr = x[1];
        xi = 0.0f;
        x[1] = 0.0f;
    }
    const double s = std::sin(0.5 * static_cast<double>(theta));
    const float wpr = static_cast<float>(-2.0 * s * s);
    const float wpi = static_cast<float>(std::sin(static_cast<double>(theta)));
    // Each pass rewrites bins i and n - i together. For n = 8, i runs 0 to 4, and at i = 4 both
    // sides name the same floats, so the later writes to x3 and x4 are the ones that stay.
    for (int64_t i = 0; i <= n / 2; ++i) {
        float& x1 = x[2 * i];
        float& x2 = x[2 * i + 1];
        float& x3 = i == 0 ? xr : x[2 * n - 2 * i];
        float& x4 = i == 0 ? xi : x[2 * n - 2 * i + 1];
        // x1 to x4 are references into the array, so all four h values must be computed before any
        // of them is written.
        const float h1r = c1 * (x1 + x3);
        const float h1i = c1 * (x2 - x4);
        const float h2r = -c2 * (x2 + x4);
        const float h2i = c2 * (x1 - x3);
        x1 = h1r + wr * h2r - wi * h2i;
        x2 = h1i + wr * h2i + wi * h2r;
        x3 = h1r - wr * h2r + wi * h2i;
        x4 = -h1i + wr * h2i + wi * h2r;
        const float t = wr;
        wr = wr + (t * wpr - wi * wpi);
        wi = wi + (wi * wpr + t * wpi);
    }
    // After the loop xr holds the real value of bin n, which goes into the packed slot. For the
    // inverse it is no longer needed.
    if (direction)
        x[1] = xr;
    else
        cfft(x, n, direction);
}

}  // namespace plain

// The float twiddle recurrence runs up to n/2 steps and its error grows with
// the step count: at 4096 samples the worst bin is off by about 4e-6 of the
// rms spectrum. A wrong sign, scale or bin order is off by order 1.
constexpr double kRecurrenceTolerance = 2e-5;

TEST(RealFft, ForwardMatchesPositiveExponentDftScaledByOneOverTwoN) {
    for (int64_t n : {8, 2048}) {
        SCOPED_TRACE(n);
        std::vector<float> x = randomFloats(2 * n, 11);
        std::vector<cd> samples(x.begin(), x.end());
        std::vector<cd> want = dft(samples, +1);
        // The bins above n are conjugates of those below for real samples, so n + 1 of the 2n are
        // enough.
        want.resize(n + 1);
        for (cd& c : want) c /= static_cast<double>(2 * n);

        rfft(x.data(), n, 1);
        EXPECT_LT(relativeError(unpack(x, n), want), kRecurrenceTolerance);
    }
}

TEST(RealFft, InverseRestoresTheSamples) {
    const int64_t n = 2048;
    const std::vector<float> input = randomFloats(2 * n, 12);
    std::vector<float> x = input;
    rfft(x.data(), n, 1);
    rfft(x.data(), n, 0);
    double worst = 0.0;
    for (int64_t i = 0; i < 2 * n; ++i) worst = std::max(worst, std::fabs(static_cast<double>(x[i]) - input[i]));
    // Samples are within [-1, 1]; measured worst about 2e-6.
    EXPECT_LT(worst, 1e-5);
}

struct SmallCase {
    const char* name;
    double (*sample)(int m);
    std::vector<float> packed;  // expected forward result, 16 floats
};

TEST(RealFft, SixteenSampleSignalsGiveTheirClosedFormSpectra) {
    // One sixteenth is the forward scale 1/2n at n = 8: an impulse puts it in every bin, while a
    // constant sums to 16 and gives 1. The alternating signal lands in bin 8, hence in float 1.
    const float e = 0.0625f;
    const std::vector<SmallCase> cases = {
        {"constant", [](int) { return 1.0; }, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"impulse", [](int m) { return m == 0 ? 1.0 : 0.0; }, {e, e, e, 0, e, 0, e, 0, e, 0, e, 0, e, 0, e, 0}},
        {"alternating", [](int m) { return m % 2 ? -1.0 : 1.0; }, {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"cos bin 3",
         [](int m) { return std::cos(kTwoPiD * 3 * m / 16); },
         {0, 0, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"sin bin 3 (+ sign)",
         [](int m) { return std::sin(kTwoPiD * 3 * m / 16); },
         {0, 0, 0, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const SmallCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> x(16);
        for (int m = 0; m < 16; ++m) x[m] = static_cast<float>(c.sample(m));
        rfft(x.data(), 8, 1);
        // The sine case fixes the exponent's sign: its sum is +8i, scaled to +0.5 in float 7,
        // where a negative exponent would give -0.5.
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(x[i], c.packed[i], 2.5e-7) << "float " << i;
    }
}

TEST(RealFft, ComplexTransformConventions) {
    const int64_t n = 1024;
    const std::vector<float> data = randomFloats(2 * n, 13);
    std::vector<cd> z(n);
    for (int64_t m = 0; m < n; ++m) z[m] = cd(data[2 * m], data[2 * m + 1]);

    struct Direction {
        int direction;
        int sign;
        double scale;
    };
    // Forward: (1/2n) sum z e^(+...); inverse: 2 sum X e^(-...).
    for (const Direction& d : {Direction{1, +1, 1.0 / (2 * n)}, Direction{0, -1, 2.0}}) {
        SCOPED_TRACE(d.direction);
        std::vector<cd> want = dft(z, d.sign);
        for (cd& c : want) c *= d.scale;
        // cfft works in place, so each direction starts from a fresh copy of the data.
        std::vector<float> x = data;
        cfft(x.data(), n, d.direction);
        std::vector<cd> got(n);
        for (int64_t k = 0; k < n; ++k) got[k] = cd(x[2 * k], x[2 * k + 1]);
        EXPECT_LT(relativeError(got, want), kRecurrenceTolerance);
    }
}

TEST(RealFft, BitReverseMovesPairKToItsReversedIndex) {
    for (int bitsUsed : {1, 3, 4}) {
        const int64_t pairs = int64_t{1} << bitsUsed;
        std::vector<float> x(2 * pairs);
        for (int64_t k = 0; k < pairs; ++k) {
            x[2 * k] = static_cast<float>(k);
            // The offset of 100 exceeds any pair index used here, so a value that landed in the
            // wrong half of a pair would show.
            x[2 * k + 1] = static_cast<float>(100 + k);
        }
        // The length is given in floats, not pairs.
        bit_reverse(x.data(), 2 * pairs);
        for (int64_t p = 0; p < pairs; ++p) {
            int64_t r = 0;
            // With 3 bits, p = 1 (001) gives r = 4 (100). Reversal is its own inverse, so pair p
            // must now hold what began at r.
            for (int b = 0; b < bitsUsed; ++b) r |= ((p >> b) & 1) << (bitsUsed - 1 - b);
            EXPECT_EQ(x[2 * p], static_cast<float>(r)) << pairs << " pairs, pair " << p;
            EXPECT_EQ(x[2 * p + 1], static_cast<float>(100 + r)) << pairs << " pairs, pair " << p;
        }
    }
}

TEST(RealFft, BitIdenticalToThePlainTranscription) {
    // Starts at n = 1, where cfft only scales and rfft's loop makes a single pass.
    for (int64_t n = 1; n <= 4096; n *= 2) {
        for (int direction : {1, 0}) {
            for (bool sparse : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << "n " << n << " direction " << direction << (sparse ? " sparse" : " dense"));
                // Every combination of size, direction and density gets a different seed: n = 1
                // uses 4 to 7, n = 2 uses 8 to 11.
                const unsigned seed = static_cast<unsigned>(4 * n + 2 * direction + sparse);
                const std::vector<float> input = sparse ? sparseSigned(2 * n, seed) : randomFloats(2 * n, seed);

                std::vector<float> got = input;
                std::vector<float> want = input;
                rfft(got.data(), n, direction);
                plain::rfft(want.data(), n, direction);
                EXPECT_EQ(firstBitDifference(got, want), -1) << "rfft";

                // rfft has overwritten both buffers, so they are reset; otherwise cfft would be
                // tested on rfft's output.
                got = input;
                want = input;
                cfft(got.data(), n, direction);
                plain::cfft(want.data(), n, direction);
                EXPECT_EQ(firstBitDifference(got, want), -1) << "cfft";
            }
        }
    }
}

}  // namespace
