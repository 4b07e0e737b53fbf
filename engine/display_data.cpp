// The display's buffers: their start-up allocation, the window families and
// the ring's order.
#include "engine/display_data.h"

#include <algorithm>

#include "analysis/band_db.h"
#include "display_transform/window.h"

// Sizes and clears the display's buffers once, then fills the windows in place, so set_windows
// needs the vectors alloc has sized. The waterfall is a ring: buffwptr names the layer to write
// next, and shown_layer and ring_index count back from it.
void DisplayData::alloc(unsigned int grantedFrames, int bands) {
    histbuff = nullptr;
    specbuff.assign(g_windowSize, 0.0f);
    timebuff.assign(grantedFrames, 0.0f);
    window.assign(g_windowSize, 0.0f);
    timewindow.assign(g_windowSize, 0.0f);
    buffer.assign(static_cast<size_t>(g_layerDepth), std::vector<double>(grantedFrames, 0.0));
    buffwptr = 0;
    energyDb.assign(static_cast<size_t>(bands), kFloorDb);
    thresholdDb.assign(static_cast<size_t>(bands), kFloorDb);
    pe = 0.0f;
    shownFrame = false;
    noise.assign(static_cast<size_t>(bands), 0.0f);
    noiseDb.assign(static_cast<size_t>(bands), kFloorDb);
    nmrDb.assign(static_cast<size_t>(bands), kFloorDb);
    shownNoise = false;
    held = false;
    // A history sequence of 0 thus counts as computed already, and frame_compute holds the
    // picture.
    computed = 0;
    set_windows(kWindowHann);
}

void DisplayData::set_windows(WindowType type) {
    // The time window tapers one block, half the display window; the rest of timewindow keeps
    // alloc's zeros.
    const uint64_t timeSize = g_windowSize / 2;
    switch (type) {
    case kWindowHann:
        hanning(window.data(), g_windowSize);
        hanning(timewindow.data(), timeSize);
        break;
    case kWindowHamming:
        hamming(window.data(), g_windowSize);
        hamming(timewindow.data(), timeSize);
        break;
    case kWindowBlackman:
        blackman(window.data(), g_windowSize);
        blackman(timewindow.data(), timeSize);
        break;
    case kWindowRectangular:
        std::fill(window.begin(), window.begin() + static_cast<int64_t>(g_windowSize), 1.0f);
        std::fill(timewindow.begin(), timewindow.begin() + static_cast<int64_t>(timeSize), 1.0f);
        break;
    }
}

// frame_finish leaves buffwptr past the last written layer, so a frozen or held frame looks one
// back.
int64_t DisplayData::shown_layer(bool freeze) const { return freeze || held ? ring_index(buffwptr, 1) : buffwptr; }

int64_t ring_index(int32_t writeIndex, int64_t k) {
    int64_t index = (writeIndex - k) % g_layerDepth;
    // The remainder keeps the dividend's sign: writeIndex 0 with k 1 gives -1, which becomes
    // g_layerDepth - 1.
    if (index < 0) {
        index += g_layerDepth;
    }
    return index;
}
