// The frame's horizontal layout.
#include "view/layout.h"

#include <cmath>

#include "engine/sizes.h"

namespace {

// Half the width too: frame_layout spans twice this distance, to 1.5, so moving it rescales both
// axes.
constexpr float kLeftEdge = -1.5f;  // scene units

}  // namespace

FrameLayout frame_layout(const ViewSettings& settings) {
    FrameLayout layout;
    layout.x0 = kLeftEdge;
    const float bins = settings.view.bandWidth * static_cast<float>(g_bufferSize);
    layout.binStep = std::fabs(2.0f * layout.x0) / bins;
    // Needs more than one bin shown, as log10(1) would divide by zero.
    layout.logScale = static_cast<float>(std::fabs(2.0 * layout.x0) / std::log10(static_cast<double>(bins)));
    layout.binHz = display_bin_hz(settings.sampleRate);
    return layout;
}

double display_bin_hz(int sampleRate) { return static_cast<double>(sampleRate) / static_cast<double>(g_windowSize); }

double bin_x(const FrameLayout& layout, double bin, bool logAxis) {
    // The added 1 puts bin 0 at x0; x = 1.5 then falls on the last bin shown, one earlier than on
    // the linear axis.
    if (logAxis) return layout.logScale * std::log10(bin + 1.0) + layout.x0;
    return bin * layout.binStep + layout.x0;
}
