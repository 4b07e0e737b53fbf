// The frame's horizontal layout and the ring's age order.
#include "view/layout.h"

#include <cmath>

#include "app/globals.h"

namespace {

constexpr float kLeftEdge = -1.5f;  // scene units

}  // namespace

FrameLayout frame_layout() {
    FrameLayout layout;
    layout.x0 = kLeftEdge;
    const float bins = g_settings.view.bandWidth * static_cast<float>(g_bufferSize);
    layout.binStep = std::fabs(2.0f * layout.x0) / bins;
    layout.logScale = static_cast<float>(std::fabs(2.0 * layout.x0) / std::log10(static_cast<double>(bins)));
    return layout;
}

int64_t ring_index(int32_t writeIndex, int64_t k) {
    int64_t index = (writeIndex - k) % g_layerDepth;
    if (index < 0) {
        index += g_layerDepth;
    }
    return index;
}

double display_bin_hz() { return static_cast<double>(g_sampleRate) / static_cast<double>(g_windowSize); }

double bin_x(const FrameLayout& layout, double bin, bool logAxis) {
    if (logAxis) return layout.logScale * std::log10(bin + 1.0) + layout.x0;
    return bin * layout.binStep + layout.x0;
}
