// Guards the model's FFT engine: split layout, negative-exponent unscaled
// forward and 1/n inverse against a double-precision DFT at the model's
// lengths, the closed-form small cases, the length check, and bit-identity
// with a plain single-precision transcription of the four-step algorithm,
// FFTOfReal's too (which must not read the imaginary half), and the line
// powers PowerOfReal gives.
#include "model/vesk_fft.h"
#include "tests/support/dft_oracle.h"
#include "tests/support/float_bits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using cd = std::complex<double>;

constexpr double kTwoPiD = 6.283185307179586;
constexpr double kEpsilon = 5.9604644775390625e-08;  // float unit roundoff, 2^-24

// Split layout: n real parts, then n imaginary parts. With realOnly the second half stays +0. The
// seed fixes the sequence, so a failing case can be repeated.
std::vector<float> randomSplit(int64_t n, bool realOnly, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(2 * n, 0.0f);
    for (int64_t i = 0; i < (realOnly ? n : 2 * n); ++i) v[i] = dist(gen);
    return v;
}

// The same with half the entries replaced by +0 or -0, to exercise the signs
// of zero products and sums.
std::vector<float> sparseSplit(int64_t n, bool realOnly, unsigned seed) {
    std::vector<float> v = randomSplit(n, realOnly, seed);
    std::mt19937 gen(seed + 1);
    // About a quarter of the entries become +0 and a quarter -0. The loop covers the imaginary
    // half too, so even with realOnly that half can hold zeros of both signs.
    for (float& f : v) {
        const unsigned pick = gen() % 4;
        if (pick == 0)
            f = 0.0f;
        else if (pick == 1)
            f = -0.0f;
    }
    return v;
}

std::vector<cd> fromSplit(const std::vector<float>& buf, int64_t n) {
    std::vector<cd> z(n);
    for (int64_t m = 0; m < n; ++m) z[m] = cd(buf[m], buf[n + m]);
    return z;
}

// Largest |got - want| relative to the rms of want.
double relativeError(const std::vector<cd>& got, const std::vector<cd>& want) {
    double worst = 0.0, power = 0.0;
    for (size_t k = 0; k < want.size(); ++k) {
        worst = std::max(worst, std::abs(got[k] - want[k]));
        power += std::norm(want[k]);
    }
    // Dividing by the rms of the whole spectrum, not by each line, keeps lines near zero from
    // blowing up the ratio. `want` must not be all zeros.
    return worst / std::sqrt(power / static_cast<double>(want.size()));
}

// Smallest s with 2^s >= n, so exact for powers of two: 8 gives 3, 2048 gives 11.
int64_t log2Of(int64_t n) {
    int64_t s = 0;
    while ((int64_t{1} << s) < n) ++s;
    return s;
}

// Plain transcription: tables, merged first pass, one butterfly at a time,
// reorder. Single precision for every butterfly.
class PlainFft {
public:
    explicit PlainFft(int64_t n) : n_(n), stages_(log2Of(n)), cos_(n), sin_(n), work_(2 * n) {}

    void run(std::vector<float>& buf, bool inverse) {
        // Entry i holds the angle pi * i / n, stored at its bit-reversed index so that butterfly
        // group g can read entry g in every pass. The cosine is stored negated, which butterfly
        // relies on. Angles are computed in double and rounded to float only when stored; rounding
        // earlier could change the last bit.
        for (int64_t i = 0; i < n_; ++i) {
            const double theta = kTwoPiD * static_cast<double>(i) / (2.0 * static_cast<double>(n_));
            cos_[rev(i)] = -static_cast<float>(std::cos(theta));
            sin_[rev(i)] = static_cast<float>(std::sin(-theta));
        }
        const int64_t n = n_, q = n / 4;
        float* re = work_.data();
        float* im = work_.data() + n;
        // Two radix-2 passes in one. Their twiddles are just 1 and -i (+i for the inverse), so
        // sums and differences suffice. The grouping of the sums matters, since float addition is
        // not associative and the result is compared bit for bit.
        for (int64_t i = 0; i < q; ++i) {
            const float r0 = buf[i], i0 = buf[n + i], r1 = buf[i + q], i1 = buf[n + i + q];
            const float r2 = buf[i + 2 * q], i2 = buf[n + i + 2 * q];
            const float r3 = buf[i + 3 * q], i3 = buf[n + i + 3 * q];
            re[i] = (r1 + r3) + (r0 + r2);
            im[i] = (i1 + i3) + (i0 + i2);
            re[i + q] = (r0 + r2) - (r1 + r3);
            im[i + q] = (i0 + i2) - (i1 + i3);
            // The quarters come out in bit-reversed order 0, 2, 1, 3. Changing direction only
            // exchanges outputs 1 and 3, so the inverse swaps the two destinations and keeps the
            // same arithmetic.
            const int64_t a = inverse ? i + 3 * q : i + 2 * q;
            const int64_t b = inverse ? i + 2 * q : i + 3 * q;
            re[a] = (i1 - i3) + (r0 - r2);
            im[a] = (i0 - i2) - (r1 - r3);
            re[b] = (r0 - r2) - (i1 - i3);
            im[b] = (r1 - r3) + (i0 - i2);
        }
        // Two stages are done and the last one stands apart below, which leaves stages_ - 3 for
        // the loop. At 2048 that is 2 + 8 + 1 = 11; at 8 the loop does not run. Each pass halves
        // the span and doubles the groups, so 2 * span * groups stays n.
        int64_t span = n / 8, groups = 4;
        for (int64_t pass = 0; pass < stages_ - 3; ++pass) {
            for (int64_t g = 0; g < groups; ++g)
                for (int64_t k = 0; k < span; ++k) butterfly(2 * span * g + k, span, g, inverse);
            span /= 2;
            groups *= 2;
        }
        for (int64_t j = 0; j < n / 2; ++j) butterfly(2 * j, 1, j, inverse);
        // The passes leave the lines in bit-reversed order in work_, so each goes back to buf at
        // its reversed index. Only the inverse divides by n.
        for (int64_t j = 0; j < n; ++j) {
            buf[rev(j)] = inverse ? re[j] / static_cast<float>(n) : re[j];
            buf[n + rev(j)] = inverse ? im[j] / static_cast<float>(n) : im[j];
        }
    }

private:
    // Reverses the low stages_ bits: with 3 stages, 3 (011) goes through r = 1, 3, 6 and returns 6
    // (110).
    int64_t rev(int64_t i) const {
        int64_t r = 0;
        for (int64_t s = 0; s < stages_; ++s, i /= 2) r = 2 * r + i % 2;
        return r;
    }

    // Because cos_ is negated, (wr, wi) is minus the twiddle: -e^(-i theta) forward, -e^(+i theta)
    // inverse. That is why the output at t subtracts the product and the one at b adds it. The
    // product is taken before re[b] and im[b] are overwritten.
    void butterfly(int64_t t, int64_t span, int64_t g, bool inverse) {
        float* re = work_.data();
        float* im = work_.data() + n_;
        const int64_t b = t + span;
        const float wr = cos_[g];
        const float wi = inverse ? sin_[g] : -sin_[g];
        const float pr = re[b] * wr - im[b] * wi;
        const float pi = re[b] * wi + im[b] * wr;
        const float tr = re[t], ti = im[t];
        re[t] = tr - pr;
        im[t] = ti - pi;
        re[b] = tr + pr;
        im[b] = ti + pi;
    }

    int64_t n_, stages_;
    std::vector<float> cos_, sin_, work_;
};

// Float radix-2 error grows with the number of stages; the worst line stays
// within a few epsilon times log2(n) of the rms spectrum (measured about
// 4e-7 at 2048, 3e-7 at 256). A wrong sign, scale or order is off by order 1.
double tolerance(int64_t n) { return 3.0 * kEpsilon * static_cast<double>(log2Of(n)); }

class VeskFftLength : public ::testing::TestWithParam<int64_t> {};

TEST_P(VeskFftLength, ForwardIsTheUnscaledNegativeExponentDft) {
    const int64_t n = GetParam();
    for (bool realOnly : {false, true}) {
        SCOPED_TRACE(realOnly ? "real input" : "complex input");
        std::vector<float> buf = randomSplit(n, realOnly, static_cast<unsigned>(n + realOnly));
        const std::vector<cd> want = dft(fromSplit(buf, n), -1);
        VeskFFT fft(n);
        fft.FFT(buf.data());
        EXPECT_LT(relativeError(fromSplit(buf, n), want), tolerance(n));
    }
}

TEST_P(VeskFftLength, InverseIsThePositiveExponentDftOverN) {
    const int64_t n = GetParam();
    std::vector<float> buf = randomSplit(n, false, static_cast<unsigned>(3 * n));
    std::vector<cd> want = dft(fromSplit(buf, n), +1);
    for (cd& c : want) c /= static_cast<double>(n);
    VeskFFT fft(n);
    fft.IFFT(buf.data());
    EXPECT_LT(relativeError(fromSplit(buf, n), want), tolerance(n));
}

TEST_P(VeskFftLength, InverseOfForwardRestoresTheInput) {
    const int64_t n = GetParam();
    const std::vector<float> input = randomSplit(n, false, static_cast<unsigned>(5 * n));
    std::vector<float> buf = input;
    VeskFFT fft(n);
    fft.FFT(buf.data());
    fft.IFFT(buf.data());
    double worst = 0.0;
    for (int64_t i = 0; i < 2 * n; ++i) worst = std::max(worst, std::fabs(static_cast<double>(buf[i]) - input[i]));
    // Inputs lie in [-1, 1]; measured worst about 4e-7 at 2048.
    EXPECT_LT(worst, 2.0 * tolerance(n));
}

INSTANTIATE_TEST_SUITE_P(ModelLengths, VeskFftLength, ::testing::Values(256, 2048));

TEST(VeskFft, ClosedFormCases) {
    for (int64_t n : {8, 256, 2048}) {
        SCOPED_TRACE(n);
        VeskFFT fft(n);

        std::vector<float> buf(2 * n, 0.0f);
        fft.FFT(buf.data());
        EXPECT_EQ(buf, std::vector<float>(2 * n, 0.0f)) << "zeros";

        // The buffer is all zeros after the case above, so setting one entry makes the impulse.
        buf[0] = 1.0f;
        fft.FFT(buf.data());
        for (int64_t k = 0; k < n; ++k) {
            EXPECT_EQ(buf[k], 1.0f) << "impulse, line " << k;
            EXPECT_EQ(buf[n + k], 0.0f) << "impulse, line " << k;
        }

        const float a = 0.75f;
        std::fill(buf.begin(), buf.begin() + n, a);
        std::fill(buf.begin() + n, buf.end(), 0.0f);
        fft.FFT(buf.data());
        // 0.75 and its partial sums up to 2048 * 0.75 = 1536 are exact in float, so DC can be
        // compared for equality.
        EXPECT_EQ(buf[0], static_cast<float>(n) * a) << "constant, DC";
        EXPECT_EQ(buf[n], 0.0f) << "constant, DC";
        const double noise = 4.0 * kEpsilon * static_cast<double>(n) * a;
        for (int64_t k = 1; k < n; ++k) {
            EXPECT_NEAR(buf[k], 0.0, noise) << "constant, line " << k;
            EXPECT_NEAR(buf[n + k], 0.0, noise) << "constant, line " << k;
        }
    }
}

TEST(VeskFft, EightPointBinThreeCarriesTheNegativeExponentSign) {
    VeskFFT fft(8);
    std::vector<float> buf(16, 0.0f);
    for (int m = 0; m < 8; ++m) buf[m] = static_cast<float>(std::sin(kTwoPiD * 3 * m / 8));
    fft.FFT(buf.data());
    // sin = (e^(+i) - e^(-i)) / 2i: X[3] = -4i, X[5] = +4i.
    for (int k = 0; k < 8; ++k) {
        EXPECT_NEAR(buf[k], 0.0, 1e-6) << "line " << k;
        const double im = k == 3 ? -4.0 : k == 5 ? 4.0 : 0.0;
        EXPECT_NEAR(buf[8 + k], im, 1e-6) << "line " << k;
    }
}

TEST(VeskFft, RefusesLengthsItCannotTransform) {
    // Zero, a negative length, a power of two below 8, two even non-powers, an odd length and one
    // that is too large.
    for (long n : {0L, -8L, 4L, 6L, 1000L, 2047L, 1L << 31}) {
        SCOPED_TRACE(n);
        try {
            VeskFFT fft(n);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(std::to_string(n)), std::string::npos) << e.what();
        }
    }
    for (long n : {8L, 256L, 2048L}) EXPECT_NO_THROW(VeskFFT fft(n)) << n;
}

TEST(VeskFft, BitIdenticalToThePlainTranscription) {
    for (int64_t n = 8; n <= 4096; n *= 2) {
        // One VeskFFT serves all six cases at a length, so anything a call leaves behind that
        // alters a later one shows as a difference.
        VeskFFT fft(n);
        PlainFft plain(n);
        for (int kind = 0; kind < 3; ++kind) {
            for (bool inverse : {false, true}) {
                static const char* const kinds[] = {"complex", "real", "sparse signed zeros"};
                SCOPED_TRACE(::testing::Message() << "n " << n << " " << kinds[kind] << (inverse ? " IFFT" : " FFT"));
                const unsigned seed = static_cast<unsigned>(7 * n + 2 * kind + inverse);
                const std::vector<float> input =
                    kind == 2 ? sparseSplit(n, false, seed) : randomSplit(n, kind == 1, seed);
                std::vector<float> got = input;
                std::vector<float> want = input;
                if (inverse)
                    fft.IFFT(got.data());
                else
                    fft.FFT(got.data());
                plain.run(want, inverse);
                EXPECT_EQ(firstBitDifference(got, want), -1);
            }
        }
    }
}

// FFTOfReal's lines, and PowerOfReal's powers of the lines below n/2 (each
// re * re + im * im of the plain transcription's line), from a buffer whose
// imaginary half is NaN, not to be read.
TEST(VeskFft, RealInputBitIdenticalToThePlainTranscriptionOfItsZeroPadding) {
    for (int64_t n = 8; n <= 4096; n *= 2) {
        VeskFFT fft(n);
        PlainFft plain(n);
        for (const bool sparse : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "n " << n << (sparse ? " sparse signed zeros" : " random"));
            const unsigned seed = static_cast<unsigned>(11 * n + sparse);
            std::vector<float> want = sparse ? sparseSplit(n, true, seed) : randomSplit(n, true, seed);
            // sparseSplit may have put -0 in the imaginary half. The padding compared against is
            // +0, and the sign of a zero can reach the output bits.
            for (int64_t i = n; i < 2 * n; ++i) want[i] = 0.0f;
            std::vector<float> got = want;
            for (int64_t i = n; i < 2 * n; ++i) got[i] = std::nanf("");
            // Copied before FFTOfReal, which overwrites its buffer.
            std::vector<float> forPower = got;
            fft.FFTOfReal(got.data());
            // Filled with NaN so that a line left unwritten cannot pass.
            std::vector<float> power(n / 2, std::nanf(""));
            fft.PowerOfReal(forPower.data(), power.data());
            plain.run(want, false);
            EXPECT_EQ(firstBitDifference(got, want), -1);
            std::vector<float> wantPower(n / 2);
            // For real input, line n - k is the conjugate of line k and has the same power, so the
            // lines above n/2 would add nothing.
            for (int64_t k = 0; k < n / 2; ++k) wantPower[k] = want[k] * want[k] + want[n + k] * want[n + k];
            EXPECT_EQ(firstBitDifference(power, wantPower), -1);
        }
    }
}

}  // namespace
