// Periodic Hann, Hamming and Blackman windows for the display side, and the
// in-place windowing of a buffer. Owns no state.
#include "display_transform/window.h"

#include <cmath>

namespace {

// The double nearest pi; 2*pi is formed as pi + pi.
constexpr double kPi = 3.141592653589793;

// Fills w[0 .. N-1] with value(phi), phi a running double sum of 2*pi / N
// (accumulated, not i * delta), each value rounded to float once.
template <typename Value>
void fillWindow(float* w, uint64_t N, Value value) {
    if (N == 0) return;
    const double delta = (kPi + kPi) / static_cast<double>(N);
    double phi = 0.0;
    for (uint64_t i = 0; i < N; ++i) {
        w[i] = static_cast<float>(value(phi));
        phi = phi + delta;
    }
}

}  // namespace

void hanning(float* w, uint64_t N) {
    fillWindow(w, N, [](double phi) { return 0.5 * (1.0 - std::cos(phi)); });
}

void hamming(float* w, uint64_t N) {
    fillWindow(w, N, [](double phi) { return 0.54 + (-0.46 * std::cos(phi)); });
}

void blackman(float* w, uint64_t N) {
    fillWindow(w, N, [](double phi) { return ((-0.5 * std::cos(phi)) + 0.42) + 0.08 * std::cos(phi + phi); });
}

void apply_window(float* data, const float* window, uint64_t N) {
    for (uint64_t i = 0; i < N; ++i) data[i] = window[i] * data[i];
}
