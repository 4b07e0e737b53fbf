// Definitions and defaults of the shared state, and the start-up allocation
// and shutdown release of the display buffers that main owns.
#include "app/globals.h"

int32_t g_sampleRate = 44100;
ViewSettings g_settings;
int32_t g_buffwptr = 0;

AudioShared g_shared;

// A borrowed pointer: unlike the buffers below, it is neither allocated nor deleted in these
// functions.
const float* g_histbuff = nullptr;
float* g_specbuff = nullptr;
float* g_timebuff = nullptr;
float* g_window = nullptr;
float* g_timewindow = nullptr;
double** g_buffer = nullptr;

// Call it once before each release, since the pointers are overwritten without freeing what they
// held. The trailing () zeroes an array; those without it hold indeterminate values until they are
// filled.
void display_buffers_alloc(unsigned int grantedFrames) {
    g_specbuff = new float[g_windowSize];
    g_shared.history.alloc();
    g_shared.modelBlocks.alloc(static_cast<uint64_t>(g_bufferSize));
    g_timebuff = new float[grantedFrames]();
    g_window = new float[g_windowSize];
    g_timewindow = new float[g_windowSize];
    g_buffer = new double*[g_layerDepth];
    for (int64_t k = 0; k < g_layerDepth; ++k) {
        g_buffer[k] = new double[grantedFrames]();
    }
}

void display_buffers_release() {
    delete[] g_specbuff;
    g_specbuff = nullptr;
    g_shared.history.release();
    g_shared.modelBlocks.release();
    delete[] g_timebuff;
    g_timebuff = nullptr;
    delete[] g_window;
    g_window = nullptr;
    delete[] g_timewindow;
    g_timewindow = nullptr;
    // Deleting null is harmless, but indexing it is not, so a release with nothing allocated skips
    // the layers. They go before the outer array, which holds the only pointers to them.
    if (g_buffer != nullptr) {
        for (int64_t k = 0; k < g_layerDepth; ++k) {
            delete[] g_buffer[k];
        }
    }
    delete[] g_buffer;
    g_buffer = nullptr;
}
