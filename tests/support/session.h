// A fresh session for a test, started as main starts it: default settings at
// the given sampling rate (the bandwidth at that rate's default), the
// hand-over's histories and ring, the live model for `channels` channels at
// hop 2048 and the display buffers for 2048-frame blocks, Hann windows.
#pragma once

#include <memory>

#include "app/keys.h"
#include "app/session.h"

namespace testsupport {

inline std::unique_ptr<Session> make_session(int sampleRate = 44100, int channels = 1) {
    auto session = std::make_unique<Session>();
    session->settings.sampleRate = sampleRate;
    session->settings.view.bandWidth = bandwidth_default(session->settings);
    session->start(channels);
    return session;
}

}  // namespace testsupport
