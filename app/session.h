// The state of a running Corvane, in one record that main owns: the
// settings, the audio hand-over, the display data, the live model, a
// recording's playback and the main thread's own bookkeeping. The audio
// callback gets the hand-over record alone (RtAudio's user pointer); GLUT's
// callbacks, which take no user pointer, reach the session through
// g_session, which main sets.
#pragma once

#include <rtaudio/RtAudio.h>

#include <memory>

#include "analysis/live_analysis.h"
#include "app/window_notices.h"
#include "engine/audio_shared.h"
#include "engine/display_data.h"
#include "engine/display_frame.h"
#include "engine/file_playback.h"
#include "engine/rate_check.h"
#include "view/readout.h"
#include "view/settings.h"
#include "view/status.h"

struct Session {
    ViewSettings settings;
    AudioShared shared;
    DisplayData display;
    LiveAnalysis live;
    std::unique_ptr<FilePlayback> playback;  // corvane FILE's (null for the live stream)

    RateWatch rateWatch{44100.0};   // set for the stream's rate at start
    FrameClock clock;               // the frame-rate estimate of the status row
    ScenePick pick;                 // the last frame's scene transform, for the pointer
    WindowNotices notices;          // what the window says in the readout's place
    RtAudio* audio = nullptr;       // the open stream's, closed by the shutdown
    int64_t idleBlocks = 0;         // the block count the idle callback last saw
    bool idleWaitedInVain = false;  // no block came while the idle callback waited
    int exitStatus = 0;             // what main returns: 1 after q
    bool quitting = false;          // session_quit was called: the main loop ends

    // Start-up, before the stream starts, once settings.sampleRate is
    // final: the hand-over's histories and ring, the live model for
    // `channels` channels with settings.windowType, the display buffers for
    // 2048-frame blocks and the rate check. Allocates everything the frames
    // and the audio callback use.
    void start(int channels);
    // Shutdown, after the stream is closed: the playback (its threads
    // joined), the model and the hand-over's storage. Again in the
    // destructor (a second stop does nothing).
    void stop();
    ~Session() { stop(); }

    // The settings a display frame's computation reads.
    FrameControls frame_controls() const;
};

// The session the GLUT callbacks act on; set by main before the main loop.
extern Session* g_session;

// One display frame of the session: the engine's computation, the drawing,
// the save key's files and the frame's end. GL, main thread; does not swap.
void session_frame(Session& session);

// Leaves the main loop with exit status `status`; main then closes the
// stream and shuts down as after the window's close.
void session_quit(Session& session, int status);
