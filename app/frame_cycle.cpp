// One display frame of the session, in its order: the engine computes, the
// view draws, the save key writes what was drawn, the frame ends.
#include <GL/freeglut.h>

#include <vector>

#include "analysis/band_db.h"
#include "app/session.h"
#include "server/audio_watch.h"
#include "view/frame.h"
#include "view/readout.h"
#include "view/snapshot.h"

#include <iostream>

namespace {

// The save key's work, with the frame drawn: the readout's frame and lines to
// snapshot_save.
void save_shown(Session& s) {
    s.settings.saveRequested = false;
    const int64_t layer = s.display.shown_layer(s.settings.freeze);
    char text[kReadoutLines][kReadoutTextSize];
    readout_text(s.live.layer_frame(layer, s.settings.channelShown), s.live.bands(), s.settings.bandCursor, text,
                 s.display.shownNoise ? s.display.noise.data() : nullptr);
    const char* lines[kReadoutLines];
    for (int i = 0; i < kReadoutLines; ++i) lines[i] = text[i];
    // The CSV holds every channel's row of the frame, as corvane-analyse's;
    // a reference pair's with the noise and NMR of every channel.
    const FrameResult* all = s.live.layer_frame_all(layer);
    if (all != nullptr && s.playback && s.playback->pair()) {
        NmrFrame nmr{all, {nullptr, nullptr}, {nullptr, nullptr}};
        std::vector<float> ratio[2];
        for (int c = 0; c < s.live.channels(); ++c) {
            nmr.noise[c] = s.playback->noise(all->index, c);
            if (nmr.noise[c] == nullptr) {
                std::cerr << "corvane: nothing saved: the noise of frame " << all->index << " is not known"
                          << std::endl;
                return;
            }
            ratio[c].resize(static_cast<size_t>(all->bands));
            for (int b = 0; b < all->bands; ++b)
                ratio[c][static_cast<size_t>(b)] = nmr_db(nmr.noise[c][b], all->threshold[c][b]);
            nmr.nmr[c] = ratio[c].data();
        }
        snapshot_save(all, lines, s.settings.readout ? kReadoutLines : 0, &nmr);
        return;
    }
    snapshot_save(all, lines, s.settings.readout ? kReadoutLines : 0);
}

}  // namespace

void session_frame(Session& s) {
    frame_compute(s.display, s.shared, s.live, s.playback.get(), s.frame_controls());
    s.idleWaitedInVain = false;  // a frame not asked for by the idle callback waits as usual
    const int now = glutGet(GLUT_ELAPSED_TIME);
    // The picture changes when the frame drew a new layer.
    const int fps = status_frame_rate(s.clock, now, !s.settings.freeze && !s.display.held);
    const StatusState status = status_state(s.settings, s.live.channels(), s.playback.get(), fps, s.display.pe);
    // A stopped stream's line first: it says why everything else is still.
    const std::string& stopped = audio_stopped_text();
    const std::string notices = s.notices.text(now);
    const std::string notice = stopped.empty() ? notices : notices.empty() ? stopped : stopped + "\n" + notices;
    frame_draw(FrameScene{s.settings, s.display, s.live, status, notice}, s.pick);
    // A save asked for during a step or seek is of the frame it goes to.
    if (s.settings.saveRequested && !(s.playback && s.playback->seeking())) save_shown(s);
    frame_finish(s.display, s.shared, s.settings.freeze);
}
