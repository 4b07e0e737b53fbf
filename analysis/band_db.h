// The decibel values shown for a frame's bands: powers, masking ratios and
// noise-to-mask ratios on the plugin's scale, so every front end prints the same.
#pragma once

#include <cmath>

// Powers below this (exact zeros included) read kFloorDb, so that every value
// is finite.
constexpr float kFloorPower = 1e-20f;
constexpr float kFloorDb = -200.0f;

// 10 log10(power) in double, rounded to float; kFloorDb below kFloorPower.
inline float power_db(float power) {
    if (power < kFloorPower) return kFloorDb;
    return static_cast<float>(10.0 * std::log10(static_cast<double>(power)));
}

// Signal-to-mask ratio of a band from its masking ratio (threshold / energy,
// 1e-6 .. 1): -10 log10(ratio) in double, rounded to float; 0 to 60 dB.
inline float smr_db(float ratio) { return static_cast<float>(0.0 - 10.0 * std::log10(static_cast<double>(ratio))); }

// Noise-to-mask ratio of a band from its noise energy and masking threshold
// (the same power units): 10 log10(noise / threshold), division and
// logarithm in double, rounded to float; kFloorDb for a noise below
// kFloorPower, an exact zero included.
inline float nmr_db(float noise, float threshold) {
    if (noise < kFloorPower) return kFloorDb;
    return static_cast<float>(10.0 * std::log10(static_cast<double>(noise) / static_cast<double>(threshold)));
}
