// The transforms' independent oracle: a direct DFT in double precision, for
// tests that compare the single-precision FFTs against it.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

// sum_m z[m] * exp(sign * 2*pi*i*k*m / N) for k = 0 .. N-1, in double; the
// angle is reduced exactly (k*m mod N) before it is scaled.
inline std::vector<std::complex<double>> dft(const std::vector<std::complex<double>>& z, int sign) {
    constexpr double kTwoPi = 6.283185307179586;
    const int64_t N = static_cast<int64_t>(z.size());
    std::vector<std::complex<double>> out(N);
    for (int64_t k = 0; k < N; ++k) {
        std::complex<double> sum = 0.0;
        for (int64_t m = 0; m < N; ++m) {
            const double a = sign * kTwoPi * static_cast<double>((k * m) % N) / N;
            sum += z[m] * std::complex<double>(std::cos(a), std::sin(a));
        }
        out[k] = sum;
    }
    return out;
}
