// Shared state of the program: the view's settings (ViewSettings), what
// crosses threads (AudioShared) and the display buffers (the model and its
// results are app/live_analysis.h's). Defined in globals.cpp; which thread
// touches what is noted with each group.
#pragma once

#include <atomic>
#include <cstdint>

#include "app/block_ring.h"
#include "app/history.h"
#include "model/window_type.h"

// ---- Sizes, fixed at compile time ----
inline constexpr int64_t g_bufferSize = 2048;               // frames per audio block
inline constexpr int64_t g_layerDepth = 48;                 // layers of the waterfall ring
inline constexpr uint64_t g_windowSize = 2 * g_bufferSize;  // history / display transform length
inline constexpr uint64_t g_FFTsize = g_windowSize / 2;     // complex points of the display transform

// The sampling rate of the sound shown, one of the model's 12: set by main
// before anything is allocated, fixed afterwards. 44 100 by default.
extern int32_t g_sampleRate;
// Half of it, the top of the spectrum, in Hz (exact in single precision for
// every one of the 12 rates).
inline float nyquist_hz() { return static_cast<float>(g_sampleRate) / 2.0f; }

// ---- Settings and flags: main thread only ----
// The settings the keys change and the display reads, the window's size and
// the view's flags; each member's value here is its start-up default.
struct ViewSettings {
    // What `r` restores (bandWidth to bandwidth_default(), which is this
    // value unless the floor of a low rate lies above it).
    struct View {
        float view_z = 0.0f;     // camera elevation, radians
        float rotate_y = 0.0f;   // scene rotation about y, degrees
        float bandWidth = 0.5f;  // displayed fraction of the spectrum (of nyquist_hz())
        float distance = 7.7f;   // camera distance
        float freqGain = 50.0f;  // spectrum gain (linear)
        float timeGain = 5.0f;   // time-trace gain (linear)
    };
    View view;
    int32_t width = 800;  // last reshape
    int32_t height = 600;
    int32_t windowType = kWindowHann;  // 0 Hann, 1 Hamming, 2 Blackman, 3 rectangular
    bool waterfall = true;             // true: waterfall, false: single spectrum
    bool logAxis = false;
    bool freeze = false;
    bool psycho = true;          // true: model overlay, false: time trace
    int32_t bandCursor = 0;      // band of the readout, 0 .. bands - 1
    bool readout = true;         // the band readout is shown
    bool saveRequested = false;  // save the frame shown at the end of the next frame
    bool fileMode = false;       // the sound is a recording (corvane FILE), set by main
    int32_t channelShown = 0;    // a stereo file's channel the view shows: 0 left, 1 right
};
extern ViewSettings g_settings;
extern int32_t g_buffwptr;  // waterfall write index, 0 .. 47

// ---- Shared with the audio thread ----
// What crosses between the audio thread and the main thread, in one record.
// main hands its address to the stream callback as RtAudio's user pointer
// (and to the file playback); the main thread's side reads g_shared.
inline constexpr int32_t kDefaultFrameSkip = 1;
struct AudioShared {
    History history;                                    // the sample history hand-over
    BlockRing modelBlocks;                              // the live blocks kept for the model
    std::atomic<int64_t> nframe{0};                     // audio callbacks since start (audio thread only)
    std::atomic<int32_t> frameSkip{kDefaultFrameSkip};  // 1 .. 5, written by keys, read by the callback
    std::atomic<bool> ready{false};                     // set by the callback, cleared by the display
    std::atomic<uint64_t> blockStamp{0};                // time and count of the newest callback (rate_check.h),
                                                        // written by the callback, read by the idle callback
};
extern AudioShared g_shared;

// ---- Buffers, allocated by main at start-up, released at shutdown ----
// The sample history the current display frame reads: 4096 floats, older
// block first. Taken from the audio thread's hand-over at the start of each
// frame; the audio thread never writes the buffer it points to.
extern const float* g_histbuff;
extern float* g_specbuff;    // [4096] display transform work buffer
extern float* g_timebuff;    // [granted frames] windowed newest block, starts at 0
extern float* g_window;      // [4096] display window
extern float* g_timewindow;  // [4096], first 2048 used
extern double** g_buffer;    // 48 layers of 2048 dB values

// Start-up (before the stream starts): g_specbuff, the histories (history.h)
// and the model's blocks (block_ring.h),
// g_timebuff, g_window, g_timewindow and g_buffer with its layers, in that
// order; histories, g_timebuff and layers all 0.0. Shutdown (after the stream
// is closed): released in the same order, pointers back to null. The overlay's
// buffers are view/overlay.h's.
void display_buffers_alloc(unsigned int grantedFrames);
void display_buffers_release();
