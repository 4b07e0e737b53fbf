// Start-up and shutdown of the program, the help screen and the idle and
// mouse callbacks. main owns the audio object and, through globals, every buffer.
#include <GL/freeglut.h>
#include <rtaudio/RtAudio.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <new>

#include "app/audio.h"
#include "app/audio_watch.h"
#include "app/camera.h"
#include "app/command_line.h"
#include "app/file_playback.h"
#include "app/globals.h"
#include "app/history.h"
#include "app/jack_client.h"
#include "app/jack_links.h"
#include "app/keys.h"
#include "app/live_analysis.h"
#include "app/notice.h"
#include "app/rate_check.h"
#include "cli/analyse.h"
#include "cli/file_error.h"
#include "cli/sound_reader.h"
#include "dsp/window.h"
#include "model/sfb_tables.h"
#include "view/frame.h"
#include "view/overlay.h"
#include "view/readout.h"
#include "corvane_version.h"

namespace {

constexpr int kDefaultRate = 44100;

// What to run when a JACK server does not suit: said after a refusal, for
// the rate the stream was asked for.
std::string jack_advice() {
    const std::string r = std::to_string(g_sampleRate);
    return "corvane: corvane needs the JACK server at " + r +
           " Hz with periods of 2048 frames. On jackd, start it "
           "with -r " +
           r + " -p 2048 (for example jackd -d alsa -r " + r +
           " -p 2048). On PipeWire, run "
           "pw-metadata -n settings 0 clock.force-rate " +
           r +
           " and pw-metadata -n settings 0 clock.force-quantum "
           "2048 (or for good put the drop-in corvane.conf in ~/.config/pipewire/pipewire.conf.d/), then start "
           "corvane again.";
}

// A start that fails: the message on standard error as before, then in the
// window for a user who started the program from a menu; exit status 1.
[[noreturn]] void fail_start(const std::string& message, bool advise) {
    const std::string advice = advise ? jack_advice() : "";
    if (advise) std::cerr << advice << std::endl;
    notice_failure_exit(advise ? message + "\n" + advice : message, 1);
}

// The rate to open the live stream at: --rate when given; else on JACK the
// server's rate when the model has it (said in one line), else 44 100. The
// device query talks to the server and may throw RtAudioError.
int live_rate(RtAudio& audio, bool jack, unsigned int outputDevice, int requested) {
    if (requested != 0 || !jack) return requested != 0 ? requested : kDefaultRate;
    const RtAudio::DeviceInfo info = audio.getDeviceInfo(outputDevice);
    const int server =
        static_cast<int>(!info.sampleRates.empty() ? info.sampleRates.front() : info.preferredSampleRate);
    if (server == kDefaultRate || sample_rate_row(server) < 0) return kDefaultRate;
    std::cerr << "corvane: the JACK server runs at " << server << " Hz; corvane shows the sound at " << server << " Hz."
              << std::endl;
    return server;
}

const char* const kHelp[] = {
    "\n=======================================================",
    " Corvane (v" CORVANE_VERSION ")",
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

// FILE opened and checked as corvane-analyse opens and checks it, with its
// messages; a file it refuses ends the process with status 1 before any
// window opens.
std::unique_ptr<SoundReader> open_recording(const std::string& path) {
    try {
        auto reader = std::make_unique<SoundReader>(path);
        const FileAnalysis check(*reader, kFrameLength, 0);
        return reader;
    } catch (const FileError& e) {
        std::cerr << "corvane: " << e.what() << std::endl;
    } catch (const std::bad_alloc&) {
        std::cerr << "corvane: " << input_name(path) << ": out of memory" << std::endl;
    }
    std::exit(1);
}

// The display buffers, the model (for `channels`) and the windows, as the
// stream's start finds them.
void start_view(int channels) {
    display_buffers_alloc(static_cast<unsigned int>(g_bufferSize));
    live_analysis_start(g_settings.windowType, g_layerDepth, channels);
    overlay_alloc_buffers(static_cast<int>(live_bands().size()));
    g_shared.history.clear();
    hanning(g_window, g_windowSize);
    hanning(g_timewindow, g_bufferSize);
}

void end_view() {
    display_buffers_release();
    overlay_release_buffers();
    live_analysis_stop();
}

// An output-only stream for the recording at its rate, started: "" then, or
// why there is none (RtAudio's message, or the buffer size granted).
std::string open_output(RtAudio& audio, FilePlayback& playback) {
    if (audio.getDeviceCount() == 0) return "no audio output device";
    unsigned int bufferFrames = static_cast<unsigned int>(g_bufferSize);
    RtAudio::StreamParameters outputParams;
    outputParams.nChannels = static_cast<unsigned int>(playback.channels());
    // On JACK RtAudio links the output ports to the first playback ports
    // itself: with no input there is nothing to feed back.
    RtAudio::StreamOptions options;
    if (audio.getCurrentApi() != RtAudio::UNIX_JACK) options.streamName = "Corvane";
    try {
        outputParams.deviceId = audio.getDefaultOutputDevice();
        audio.openStream(&outputParams, nullptr, RTAUDIO_FLOAT32, static_cast<unsigned int>(g_sampleRate),
                         &bufferFrames, &file_callback, &playback, &options, &audio_error_callback);
    } catch (RtAudioError& e) {
        return e.getMessage();
    }
    if (bufferFrames != g_bufferSize) {
        audio.closeStream();
        return "the audio system granted buffers of " + std::to_string(bufferFrames) + " frames, not " +
               std::to_string(g_bufferSize);
    }
    std::string startError;
    audio_watch_begin(audio);
    try {
        audio.startStream();
        startError = audio_watch_error_text();
    } catch (RtAudioError& e) {
        startError = e.getMessage();
    }
    if (!startError.empty()) {
        audio_watch_end();
        if (audio.isStreamOpen()) audio.closeStream();
    }
    return startError;
}

// corvane FILE: the recording played to the default output (or paced by the
// clock) through the same view and model as the live stream.
int play_recording(std::unique_ptr<SoundReader> reader, const std::string& path, bool noAudio) {
    const std::string name = reader->name();
    FilePlayback playback(std::move(reader), path, g_shared);
    start_view(playback.channels());
    file_playback_set_active(&playback);
    playback.start_reading();

    std::unique_ptr<RtAudio> audio;
    std::string silent = "--no-audio";
    if (!noAudio) {
        try {
            audio = std::make_unique<RtAudio>(RtAudio::UNSPECIFIED);
            silent = open_output(*audio, playback);
        } catch (RtAudioError& e) {
            silent = e.getMessage();
        }
    }
    if (!silent.empty()) {
        std::cerr << "corvane: " << silent << ": " << name << " plays without sound, paced by the clock." << std::endl;
        playback.start_clock();
    }
    glutMainLoop();

    if (audio && audio->isStreamOpen()) {
        audio_watch_end();
        audio->closeStream();
    }
    file_playback_set_active(nullptr);
    end_view();
    return 0;
}

}  // namespace

void helpScreen() {
    for (const char* line : kHelp) {
        std::cerr << line << std::endl;
    }
}

void idleFunc() {
    rate_watch_poll();
    audio_watch_poll();
    if (FilePlayback* playback = file_playback_active()) {
        const std::string error = playback->take_error();
        if (!error.empty()) std::cerr << "corvane: " << error << std::endl;
        playback->poll();
    }
    glutPostRedisplay();
}

void mouseFunc(int /*button*/, int /*state*/, int x, int y) {
    band_cursor_pointer(x, y);
    glutPostRedisplay();
}

void motionFunc(int x, int y) { band_cursor_pointer(x, y); }

int main(int argc, char** argv) {
    // Read before glutInit, which needs a display: --help, --version and a
    // bad line need none.
    const ProgramOptions command = parse_program_options(argc, argv);
    switch (command.mode) {
    case ProgramOptions::kHelp: std::fputs(program_help_text(), stdout); return kExitOk;
    case ProgramOptions::kVersion: std::printf("corvane %s\n", CORVANE_VERSION); return kExitOk;
    case ProgramOptions::kUsageError: std::cerr << "corvane: " << command.error << std::endl; return kExitUsage;
    case ProgramOptions::kRun: break;
    }

    // A recording is checked before any window opens, and sets the rate.
    std::unique_ptr<SoundReader> recording;
    if (!command.file.empty()) {
        recording = open_recording(command.file);
        g_sampleRate = recording->rate();
        g_settings.fileMode = true;
        g_settings.view.bandWidth = bandwidth_default();
    }

    glutInit(&argc, argv);
    // Closing the window returns from the main loop, so that the stream is
    // closed before the process ends.
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(g_settings.width, g_settings.height);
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
    if (recording) return play_recording(std::move(recording), command.file, command.noAudio);

    RtAudio audio(RtAudio::UNSPECIFIED);
    unsigned int bufferFrames = static_cast<unsigned int>(g_bufferSize);
    RtAudio::StreamParameters inputParams;
    RtAudio::StreamParameters outputParams;
    inputParams.nChannels = 1;
    outputParams.nChannels = 1;
    // On JACK the program makes its own links (app/jack_links.h). RtAudio
    // takes the stream name for the JACK client's name as well as for the
    // PulseAudio application's, so it is set on PulseAudio only: the JACK
    // ports keep their names.
    const bool jack = audio.getCurrentApi() == RtAudio::UNIX_JACK;
    RtAudio::StreamOptions options;
    if (jack)
        options.flags = RTAUDIO_JACK_DONT_CONNECT;
    else
        options.streamName = "Corvane";
    if (command.rate != 0) g_sampleRate = command.rate;
    // The device queries talk to the audio server too, and throw like the
    // opening when it fails meanwhile.
    try {
        inputParams.deviceId = audio.getDefaultInputDevice();
        outputParams.deviceId = audio.getDefaultOutputDevice();
        g_sampleRate = live_rate(audio, jack, outputParams.deviceId, command.rate);
        g_settings.view.bandWidth = bandwidth_default();
        audio.openStream(&outputParams, &inputParams, RTAUDIO_FLOAT64, static_cast<unsigned int>(g_sampleRate),
                         &bufferFrames, &callme, &g_shared, &options, &audio_error_callback);
    } catch (RtAudioError& e) {
        e.printMessage();
        fail_start(e.getMessage(), jack && e.getMessage().find("sample rate") != std::string::npos);
    }
    // The history, the ring and the model all assume blocks of g_bufferSize.
    if (bufferFrames != g_bufferSize) {
        const std::string refusal = "corvane: the audio system granted buffers of " + std::to_string(bufferFrames) +
                                    " frames; corvane needs " + std::to_string(g_bufferSize) + " frames per buffer.";
        std::cerr << "\n" << refusal << "\n" << std::endl;
        audio.closeStream();
        fail_start(refusal, true);
    }

    start_view(1);

    // With an error callback RtAudio reports a failed start there instead
    // of throwing; the watch keeps it.
    std::string startError;
    audio_watch_begin(audio);
    try {
        audio.startStream();
        startError = audio_watch_error_text();
        if (!startError.empty()) std::cerr << "\n" << startError << "\n" << std::endl;
    } catch (RtAudioError& e) {
        e.printMessage();
        startError = e.getMessage();
    }
    if (!startError.empty()) {
        audio_watch_end();
        if (audio.isStreamOpen()) audio.closeStream();
        fail_start(startError, false);
    }
    if (jack) jack_links_connect();
    glutMainLoop();

    audio_watch_end();
    if (audio.isStreamOpen()) {
        audio.closeStream();
    }
    end_view();
    return 0;
}
