// The GLUT callbacks, each a thin hand-over to the session's own functions.
#include "app/callbacks.h"

#include <GL/freeglut.h>

#include <iostream>

#include "app/camera.h"
#include "app/keys.h"
#include "app/session.h"
#include "server/audio_watch.h"

namespace {

void point_band_cursor(Session& s, int x, int y) {
    const int band = band_at_pointer(s.pick, s.settings, s.live.bands(), x, y);
    if (band >= 0) s.settings.bandCursor = band;
}

// The tail of every key but q: the camera again (its settings may have
// changed) and a redisplay.
void key_tail(Session& s) {
    if (s.quitting) return;
    camera_apply(s.settings, s.settings.width, s.settings.height);
    glutPostRedisplay();
}

// What the recording's playback has to say, on standard error and in the
// window: a state that lasts (the sound ended by a read error, steps and
// seeks off) until the program ends, news for a while.
void say_playback_errors(Session& s) {
    for (PlaybackError e = s.playback->take_error(); e.kind != PlaybackError::kNone; e = s.playback->take_error()) {
        std::cerr << "corvane: " << e.text << std::endl;
        const bool lasting = e.kind == PlaybackError::kReadFailed || e.kind == PlaybackError::kFileChanged;
        const char* key = e.kind == PlaybackError::kSeekFailed    ? "file seek"
                          : e.kind == PlaybackError::kFileGone    ? "file gone"
                          : e.kind == PlaybackError::kTruncated   ? "file truncated"
                          : e.kind == PlaybackError::kFileChanged ? "file changed"
                                                                  : "file failed";
        s.notices.raise(key, e.text, glutGet(GLUT_ELAPSED_TIME),
                        lasting ? WindowNotices::kUntilCleared : WindowNotices::kNewsMs);
    }
}

}  // namespace

void displayFunc() {
    session_frame(*g_session);
    glutSwapBuffers();
}

void idleFunc() {
    Session& s = *g_session;
    if (s.playback && s.playback->seeking()) {
        // A step or seek under way: its next slice (the work paces the
        // frames, each showing its progress), no waiting for a block.
        s.playback->poll();
        s.idleWaitedInVain = true;
        glutPostRedisplay();
        return;
    }
    const int64_t seen = s.idleBlocks;
    s.idleBlocks = wait_for_block(s.shared, seen);
    s.idleWaitedInVain = s.idleBlocks <= seen;
    // The rate's notice stands while the audio arrives at a wrong rate, and
    // goes once the stream has stopped: the stopped line says what matters.
    if (const auto news = rate_watch_poll(s.rateWatch, s.shared))
        s.notices.raise("rate", *news, glutGet(GLUT_ELAPSED_TIME));
    audio_watch_poll();
    if (!audio_stopped_text().empty()) s.notices.clear("rate");
    if (s.playback) {
        say_playback_errors(s);
        s.playback->poll();
    }
    glutPostRedisplay();
}

void reshapeFunc(int w, int h) { camera_apply(g_session->settings, w, h); }

void keyboardFunc(unsigned char key, int /*x*/, int /*y*/) {
    key_apply(*g_session, key);
    key_tail(*g_session);
}

void specialFunc(int key, int /*x*/, int /*y*/) {
    special_apply(*g_session, key);
    key_tail(*g_session);
}

void mouseFunc(int /*button*/, int /*state*/, int x, int y) {
    point_band_cursor(*g_session, x, y);
    glutPostRedisplay();
}

void motionFunc(int x, int y) { point_band_cursor(*g_session, x, y); }
