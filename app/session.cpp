// The session's start-up allocation and shutdown release, and the pointer
// GLUT's callbacks reach it through.
#include "app/session.h"

#include <GL/freeglut.h>

Session* g_session = nullptr;

void Session::start(int channels) {
    shared.alloc();
    live.start(settings.sampleRate, settings.windowType, g_layerDepth, channels);
    // The band count comes from the live model, so live.start must run before this line.
    display.alloc(static_cast<unsigned int>(g_bufferSize), static_cast<int>(live.bands().size()));
    display.set_windows(settings.windowType);
    rateWatch = RateWatch(settings.sampleRate);
}

void Session::stop() {
    // The playback was given shared and live, so it goes first, while both still hold their
    // storage. In a live run it is null and the reset does nothing.
    playback.reset();
    live.stop();
    shared.release();
}

FrameControls Session::frame_controls() const {
    FrameControls controls;
    controls.freeze = settings.freeze;
    controls.channelShown = settings.channelShown;
    controls.freqGain = settings.view.freqGain;
    controls.waitForAudio = !idleWaitedInVain;
    return controls;
}

void session_quit(Session& session, int status) {
    session.exitStatus = status;
    session.quitting = true;
    // Control returns to the caller here; the status set above leaves through shut_down.
    glutLeaveMainLoop();
}
