// Start-up and shutdown of the program, the help screen and the idle and
// mouse callbacks. main owns the audio object and, through globals, every buffer.
#include <GL/freeglut.h>
#include <rtaudio/RtAudio.h>

#include <cstdlib>
#include <iostream>

#include "app/audio.h"
#include "app/camera.h"
#include "app/globals.h"
#include "app/history.h"
#include "app/jack_links.h"
#include "app/keys.h"
#include "app/live_analysis.h"
#include "app/rate_check.h"
#include "dsp/window.h"
#include "view/frame.h"
#include "view/overlay.h"
#include "view/readout.h"

namespace {

constexpr unsigned int kSampleRate = 44100;

const char* const kHelp[] = {
    "\n=======================================================",
    " Corvane (v0.5)",
    "=======================================================",
    " Psychoacoustic model 2 in AAC scalefactor bands, live",
    "-------------------------------------------------------",
    "[Usage]",
    " 'p' : toggle Psycho-acoustic model info display",
    " 'n' : use haNning window for computing spectrum",
    " 'm' : use haMming window for computing spectrum",
    " 'k' : use blacKman window for computing spectrum",
    " 'c' : use reCtanglar window for computing spectrum",
    " '1' : spectrum gain boost",
    " '2' : spectrum gain cut",
    " 'q' : Quit this program",
    "\n - display setting -",
    " 'r' : Reset view point",
    " 'f' : Freezing display",
    " 'w' : toggle spectrum display (default: Waterfall on)",
    " 'l' : toggle Log axis (default: off)",
    " ']' : increase spectrum bandwidth",
    " '[' : decrease spectrum bandwidth",
    " '+' : increase display frame per second",
    " '-' : decrease display frame per second",
    " ',' : band cursor one band down (or point at a band)",
    " '.' : band cursor one band up",
    " 'i' : toggle the band readout (default: on)",
    " 's' : Save the frame shown to corvane-YYYYmmdd-HHMMSS.csv and .png",
    " [left arrow key] : move around to the Left",
    " [right arrow key] : move around to the Right",
    " [up arrow key] : move Up",
    " [down arrow key] : move Down",
    " [page up key] : going closer",
    " [page down key] : going away\n",
};

}  // namespace

void helpScreen() {
    for (const char* line : kHelp) {
        std::cerr << line << std::endl;
    }
}

void idleFunc() {
    rate_watch_poll();
    glutPostRedisplay();
}

void mouseFunc(int /*button*/, int /*state*/, int x, int y) {
    band_cursor_pointer(x, y);
    glutPostRedisplay();
}

void motionFunc(int x, int y) { band_cursor_pointer(x, y); }

int main(int argc, char** argv) {
    glutInit(&argc, argv);
    // Closing the window returns from the main loop, so that the stream is
    // closed before the process ends.
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(g_width, g_height);
    glutInitWindowPosition(100, 100);
    glutCreateWindow("Corvane");
    glutIdleFunc(idleFunc);
    glutDisplayFunc(displayFunc);
    glutReshapeFunc(reshapeFunc);
    glutKeyboardFunc(keyboardFunc);
    glutMouseFunc(mouseFunc);
    glutMotionFunc(motionFunc);
    glutPassiveMotionFunc(motionFunc);
    glutSpecialFunc(specialFunc);

    helpScreen();

    RtAudio audio(RtAudio::UNSPECIFIED);
    unsigned int bufferFrames = static_cast<unsigned int>(g_bufferSize);
    RtAudio::StreamParameters inputParams;
    RtAudio::StreamParameters outputParams;
    inputParams.nChannels = 1;
    outputParams.nChannels = 1;
    // On JACK the program makes its own links (app/jack_links.h).
    const bool jack = audio.getCurrentApi() == RtAudio::UNIX_JACK;
    RtAudio::StreamOptions jackOptions;
    jackOptions.flags = RTAUDIO_JACK_DONT_CONNECT;
    // The device queries talk to the audio server too, and throw like the
    // opening when it fails meanwhile.
    try {
        inputParams.deviceId = audio.getDefaultInputDevice();
        outputParams.deviceId = audio.getDefaultOutputDevice();
        audio.openStream(&outputParams, &inputParams, RTAUDIO_FLOAT64, kSampleRate,
                         &bufferFrames, &callme, nullptr, jack ? &jackOptions : nullptr);
    } catch (RtAudioError& e) {
        e.printMessage();
        std::exit(1);
    }
    // The history, the ring and the model all assume blocks of g_bufferSize.
    if (bufferFrames != g_bufferSize) {
        std::cerr << "\ncorvane: the audio system granted buffers of " << bufferFrames
                  << " frames; corvane needs " << g_bufferSize << " frames per buffer.\n"
                  << std::endl;
        audio.closeStream();
        std::exit(1);
    }

    display_buffers_alloc(bufferFrames);
    live_analysis_start(g_windowType, g_layerDepth);
    overlay_alloc_buffers(static_cast<int>(live_bands().size()));
    history_clear();
    hanning(g_window, g_windowSize);
    hanning(g_timewindow, bufferFrames);

    bool started = true;
    try {
        audio.startStream();
    } catch (RtAudioError& e) {
        e.printMessage();
        started = false;
    }
    if (started) {
        if (jack) jack_links_connect();
        glutMainLoop();
    }

    if (audio.isStreamOpen()) {
        audio.closeStream();
    }
    display_buffers_release();
    overlay_release_buffers();
    live_analysis_stop();
    // A stream that never started is a failure, not a normal end.
    return started ? 0 : 1;
}
