// The display frame cycle: pacing on g_shared.ready, the dB spectrum layer of the
// waterfall ring, and the order of a frame's steps. Main thread; owns pe.
#include "view/frame.h"

#include <GL/freeglut.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/file_playback.h"
#include "app/globals.h"
#include "app/history.h"
#include "app/live_analysis.h"
#include "app/notice.h"
#include "dsp/realfft.h"
#include "dsp/window.h"
#include "view/axis.h"
#include "view/overlay.h"
#include "view/readout.h"
#include "view/scene.h"
#include "view/snapshot.h"
#include "view/spectrum.h"
#include "view/status.h"

namespace {

constexpr useconds_t kWaitStepUs = 1000;
constexpr int kMaxWaitSteps = 100;  // gives up after the 101st sleep

// This frame holds a recording's picture at its end: no layer written, so
// the ring does not move either.
bool s_held = false;

}  // namespace

void frame_wait_for_audio() {
    int sleeps = 0;
    while (!g_shared.ready.load(std::memory_order_acquire)) {
        usleep(kWaitStepUs);
        if (++sleeps > kMaxWaitSteps) {
            break;
        }
    }
}

void frame_live_compute(float& pe) {
    // The model takes both channels of a stereo recording; g_histbuff is the
    // one shown.
    const float* channels[kHistoryChannels] = {g_histbuff, nullptr};
    if (live_channels() > 1) {
        channels[0] = g_shared.history.channel(0);
        channels[1] = g_shared.history.channel(1);
    }
    const uint64_t sequence = g_shared.history.sequence();
    FilePlayback* playback = file_playback_active();
    if (playback != nullptr) {
        playback->feed_model(sequence);
    } else {
        live_analysis_catch_up(g_shared.modelBlocks, sequence);
    }
    live_analysis_step(channels, sequence, g_buffwptr);

    std::memcpy(g_specbuff, g_histbuff, g_windowSize * sizeof(float));
    apply_window(g_specbuff, g_window, g_windowSize);
    rfft(g_specbuff, static_cast<int64_t>(g_FFTsize), 1);

    frame_db_layer();
    overlay_update(live_layer_frame(g_buffwptr), pe);
}

void frame_db_layer() {
    double* layer = g_buffer[g_buffwptr];
    for (int64_t i = 0; i < g_bufferSize; ++i) {
        layer[i] = 20.0 * std::log10(1.0 + display_bin_magnitude(g_specbuff, i) * g_settings.view.freqGain);
    }
}

void frame_compute(float& pe) {
    static uint64_t computed = 0;  // the history sequence of the last live frame
    frame_wait_for_audio();
    g_shared.history.take();
    g_histbuff = g_shared.history.channel(std::clamp(g_settings.channelShown, 0, kHistoryChannels - 1));
    // A recording that has stopped sending blocks (at its end) holds its
    // last picture; the live stream goes on drawing what it has.
    s_held = g_settings.fileMode && g_shared.history.sequence() == computed;
    if (!g_settings.freeze && !s_held) {
        computed = g_shared.history.sequence();
        frame_live_compute(pe);
    }
}

bool frame_held() { return s_held; }

void frame_finish() {
    if (!g_settings.freeze && !s_held) {
        g_buffwptr = static_cast<int32_t>((g_buffwptr + 1) % g_layerDepth);
    }
    g_shared.ready.store(false, std::memory_order_release);
}

void frame_save_shown() {
    g_settings.saveRequested = false;
    const FrameResult* frame = live_layer_frame(readout_layer());
    char text[kReadoutLines][kReadoutTextSize];
    readout_text(frame, live_bands(), g_settings.bandCursor, text);
    const char* lines[kReadoutLines];
    for (int i = 0; i < kReadoutLines; ++i) lines[i] = text[i];
    // The CSV holds every channel's row of the frame, as corvane-analyse's.
    snapshot_save(live_layer_frame_all(readout_layer()), lines, g_settings.readout ? kReadoutLines : 0);
}

void displayFunc() {
    static float pe = 0.0f;

    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLineWidth(1.0f);
    const FrameLayout layout = frame_layout();

    frame_compute(pe);

    // The scene transform: everything of the frame is drawn inside it.
    glPushMatrix();
    glRotatef(g_settings.view.rotate_y, 0.0f, 1.0f, 0.0f);
    glTranslatef(0.0f, 0.0f, 3.0f);
    readout_note_scene(layout);
    spectrum_draw(layout);
    axis_draw(layout);
    if (g_settings.psycho) {
        overlay_draw(layout, pe);
        band_axis_draw(layout, live_bands());
    } else {
        time_trace_draw(layout);
    }
    readout_draw(layout);
    status_draw(pe);
    notice_draw_stopped();
    if (g_settings.saveRequested) {
        frame_save_shown();
    }
    frame_finish();

    glPopMatrix();
    glFlush();
    glutSwapBuffers();
}
