// Puts the shared settings and flags of app/globals.h back to their start-up
// defaults, so that each test starts from the program's initial state.
#pragma once

#include "app/globals.h"

namespace testsupport {

inline void restore_default_settings() {
    g_sampleRate = 44100;
    g_settings = ViewSettings{};
    g_buffwptr = 0;
    g_shared.nframe.store(0);
    g_shared.frameSkip.store(kDefaultFrameSkip);
    g_shared.ready.store(false);
}

}  // namespace testsupport
