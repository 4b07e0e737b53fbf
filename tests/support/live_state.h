// The program's state at the start of the stream, as main leaves it: default
// settings, display and overlay buffers for 2048-frame blocks, cleared
// histories, Hann windows for the display and the model. pam must exist.
#pragma once

#include "app/globals.h"
#include "app/history.h"
#include "dsp/window.h"
#include "model/vesk_pam.h"
#include "tests/support/settings.h"
#include "view/overlay.h"

namespace testsupport {

inline void start_live_state()
{
    constexpr unsigned n = static_cast<unsigned>(g_bufferSize);
    restore_default_settings();
    display_buffers_alloc(n);
    overlay_alloc_buffers(n);
    history_clear();
    hanning(g_window, g_windowSize);
    hanning(g_timewindow, n);
    pam->setFFTWinType(0);
}

inline void end_live_state()
{
    display_buffers_release();
    overlay_release_buffers();
}

}  // namespace testsupport
