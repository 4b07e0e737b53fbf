// Puts the shared settings and flags of app/globals.h back to their start-up
// defaults, so that each test starts from the program's initial state.
#pragma once

#include "app/globals.h"

namespace testsupport {

inline void restore_default_settings() {
    g_sampleRate = 44100;
    g_width = 800;
    g_height = 600;
    g_buffwptr = 0;
    g_windowType = 0;
    g_waterfall = true;
    g_logAxis = false;
    g_freeze = false;
    g_psycho = true;
    g_view_z = 0.0f;
    g_rotate_y = 0.0f;
    g_bandWidth = 0.5f;
    g_distance = 7.7f;
    g_freqGain = 50.0f;
    g_timeGain = 5.0f;
    g_nframe.store(0);
    g_frameSkip.store(1);
    g_ready.store(false);
    g_bandCursor = 0;
    g_readout = true;
    g_saveRequested = false;
    g_channelShown = 0;
    g_fileMode = false;
}

}  // namespace testsupport
