// The program's state at the start of the stream, as main leaves it: default
// settings, display and overlay buffers for 2048-frame blocks, cleared
// histories, Hann windows for the display and the live model at hop 2048, all
// at the given sampling rate (the bandwidth at that rate's default).
#pragma once

#include "app/globals.h"
#include "app/history.h"
#include "app/keys.h"
#include "dsp/window.h"
#include "app/live_analysis.h"
#include "tests/support/settings.h"
#include "view/overlay.h"

namespace testsupport {

inline void start_live_state(int sampleRate = 44100) {
    constexpr unsigned n = static_cast<unsigned>(g_bufferSize);
    restore_default_settings();
    g_sampleRate = sampleRate;
    g_settings.view.bandWidth = bandwidth_default();
    display_buffers_alloc(n);
    live_analysis_start(0, g_layerDepth);
    overlay_alloc_buffers(static_cast<int>(live_bands().size()));
    g_shared.history.clear();
    hanning(g_window, g_windowSize);
    hanning(g_timewindow, n);
}

inline void end_live_state() {
    display_buffers_release();
    overlay_release_buffers();
    live_analysis_stop();
}

}  // namespace testsupport
