// The sizes every part of the live program is built around, fixed at compile
// time: one audio block, the history of two blocks and the waterfall's depth.
#pragma once

#include <cstdint>

inline constexpr int64_t g_bufferSize = 2048;               // frames per audio block
inline constexpr int64_t g_layerDepth = 48;                 // layers of the waterfall ring
inline constexpr uint64_t g_windowSize = 2 * g_bufferSize;  // history / display transform length
inline constexpr uint64_t g_FFTsize = g_windowSize / 2;     // complex points of the display transform
