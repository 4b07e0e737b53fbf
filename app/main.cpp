// Start-up and shutdown of the program. main owns the session (every buffer,
// the model, a recording's playback) and the audio object; the stream is
// closed before the session's storage is released, on every way out of the
// main loop.
#include <GL/freeglut.h>
#include <rtaudio/RtAudio.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/frame_analyser.h"
#include "app/callbacks.h"
#include "app/command_line.h"
#include "app/help_screen.h"
#include "app/keys.h"
#include "app/notice.h"
#include "app/session.h"
#include "app/silent_playback.h"
#include "engine/audio.h"
#include "engine/file_playback.h"
#include "engine/reference_pair.h"
#include "model/sfb_tables.h"
#include "server/alsa_quiet.h"
#include "server/audio_watch.h"
#include "server/jack_links.h"
#include "server/server_advice.h"
#include "soundfile/file_error.h"
#include "soundfile/sound_reader.h"
#include "corvane_version.h"

namespace {

constexpr int kDefaultRate = 44100;

// A start that fails: the message on standard error as before, then in the
// window for a user who started the program from a menu; exit status 1.
// advice: what to run (server_advice), "" for none.
[[noreturn]] void fail_start(const std::string& message, const std::string& advice = "") {
    if (!advice.empty()) std::cerr << advice << std::endl;
    notice_failure_exit(advice.empty() ? message : message + "\n" + advice, 1);
}

// What to say when the stream cannot open because there is nothing to open
// it on: no sound server and no ALSA device. "" when RtAudio sees a device.
std::string no_server_words(RtAudio& audio) {
    try {
        if (audio.getDeviceCount() != 0) return "";
    } catch (RtAudioError&) {}
    return "corvane: no sound server was found (no JACK, PulseAudio or PipeWire server runs) and no ALSA sound "
           "card either. Start one, for example PipeWire (systemctl --user start pipewire pipewire-pulse "
           "wireplumber) or PulseAudio (pulseaudio --start), then start corvane again.";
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

// FILE opened and checked as corvane-analyse opens and checks it, with its
// messages: a rate the model does not have or a channel count other than 1
// or 2 is refused in the analysis core's words. Null, with the message in
// `refusal`, for a file it refuses.
std::unique_ptr<SoundReader> open_recording(const std::string& path, std::string& refusal) {
    try {
        // A named pipe without a writer yet: said at once, not after the wait.
        auto reader = std::make_unique<SoundReader>(
            path, [](const std::string& waiting) { std::cerr << "corvane: " << waiting << std::endl; });
        try {
            const FrameAnalyser check(AnalysisSettings{reader->rate(), reader->channels(), kFrameLength, 0});
        } catch (const std::invalid_argument& e) {
            throw FileError(reader->name(), e.what());
        }
        return reader;
    } catch (const FileError& e) {
        refusal = e.what();
    } catch (const std::bad_alloc&) {
        refusal = input_name(path) + ": out of memory";
    }
    return nullptr;
}

// REF and TEST opened and checked as corvane-analyse --reference opens and
// checks them, in its words, and aligned (the delay found said on standard
// error as it says it). False, with the message in `refusal`, for a pair it
// refuses.
bool open_pair(const ProgramOptions& command, ReferencePair& pair, std::string& refusal) {
    try {
        pair = open_reference_pair(command.reference, command.file, command.delayGiven, command.delay);
        if (pair.delayFound)
            std::fprintf(stderr, "corvane: %s: delay %lld samples against %s, found by correlation (%.6f)\n",
                         pair.test->name().c_str(), static_cast<long long>(pair.alignment.delay),
                         pair.reference->name().c_str(), pair.alignment.correlation);
        return true;
    } catch (const FileError& e) {
        refusal = e.what();
    } catch (const std::bad_alloc&) {
        refusal = input_name(command.file) + ": out of memory";
    }
    return false;
}

// A window can be opened: a display is named (a program started from the
// desktop's menu has one; a terminal without one gets standard error alone).
bool display_named() {
    const char* x = std::getenv("DISPLAY");
    return x != nullptr && *x != '\0';
}

// The one way out once a stream may run: the stream closed first (no
// callback runs afterwards), then the session's storage.
int shut_down(Session& session) {
    if (session.audio != nullptr && session.audio->isStreamOpen()) {
        audio_watch_end();
        session.audio->closeStream();
    }
    session.audio = nullptr;
    session.stop();
    return session.exitStatus;
}

// An output-only stream for the recording at its rate, started: an empty
// message then, or why there is none (RtAudio's message, or the buffer size
// granted) and, on JACK, the server's rate and period.
// The news of how it plays goes to standard error and to `notices`.
SilentCause open_output(RtAudio& audio, FilePlayback& playback, int rate, WindowNotices& notices) {
    SilentCause cause;
    if (audio.getDeviceCount() == 0) {
        cause.message = "no audio output device";
        return cause;
    }
    cause.jack = audio.getCurrentApi() == RtAudio::UNIX_JACK;
    unsigned int bufferFrames = static_cast<unsigned int>(g_bufferSize);
    RtAudio::StreamParameters outputParams;
    // Both speakers when the output has two channels (a mono file on both);
    // a stereo file on an output of one plays mixed, and says so.
    unsigned int deviceChannels = 2;
    try {
        outputParams.deviceId = audio.getDefaultOutputDevice();
        const RtAudio::DeviceInfo info = audio.getDeviceInfo(outputParams.deviceId);
        deviceChannels = info.outputChannels;
        // On JACK the one rate listed is the server's.
        if (cause.jack && !info.sampleRates.empty()) cause.serverRate = static_cast<int>(info.sampleRates.front());
    } catch (RtAudioError&) {}
    if (cause.jack) cause.pipewire = jack_on_pipewire();
    outputParams.nChannels = deviceChannels >= 2 ? 2 : 1;
    if (playback.channels() == 2 && outputParams.nChannels == 1) {
        const std::string mixed =
            "The audio output has one channel: the file's two channels play mixed into it, "
            "(left + right) / 2. The picture and the numbers are still the file's own.";
        std::cerr << "corvane: " << mixed << std::endl;
        notices.raise("mixed", mixed, glutGet(GLUT_ELAPSED_TIME), WindowNotices::kNewsMs);
    }
    playback.set_output_channels(static_cast<int>(outputParams.nChannels));
    // On JACK RtAudio links the output ports to the first playback ports
    // itself: with no input there is nothing to feed back.
    RtAudio::StreamOptions options;
    if (audio.getCurrentApi() != RtAudio::UNIX_JACK) options.streamName = "Corvane";
    try {
        audio.openStream(&outputParams, nullptr, RTAUDIO_FLOAT32, static_cast<unsigned int>(rate), &bufferFrames,
                         &file_callback, &playback, &options, &audio_error_callback);
    } catch (RtAudioError& e) {
        cause.message = e.getMessage();
        return cause;
    }
    if (bufferFrames != g_bufferSize) {
        audio.closeStream();
        cause.message = "the audio system granted buffers of " + std::to_string(bufferFrames) + " frames, not " +
                        std::to_string(g_bufferSize);
        cause.granted = static_cast<int>(bufferFrames);
        return cause;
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
    cause.message = startError;
    return cause;
}

// corvane FILE: the recording played to the default output (or paced by the
// clock) through the same view and model as the live stream.
// With a reference pair (pair.test set), REF is the file the model gets and
// TEST, aligned, is read with it.
// startFrame: --start's frame, 0 without it. arguments: the command line
// after the program's name, for advice that starts it again.
int play_recording(Session& session, std::unique_ptr<SoundReader> reader, const std::string& path, bool noAudio,
                   int64_t startFrame, const std::vector<std::string>& arguments, ReferencePair* pair = nullptr,
                   const std::string& testPath = "") {
    const std::string name = pair != nullptr ? pair->test->name() : reader->name();
    const int channels = reader->channels();
    const int rate = reader->rate();
    session.start(channels);
    if (pair != nullptr) {
        session.playback = std::make_unique<FilePlayback>(
            std::move(reader), path, std::make_unique<AlignedTest>(std::move(pair->test), pair->alignment.delay),
            testPath, session.shared, session.live);
    } else {
        session.playback = std::make_unique<FilePlayback>(std::move(reader), path, session.shared, session.live);
    }
    session.playback->start_reading();
    // A far start is brought about in slices once the window shows.
    if (startFrame > 0) session.playback->seek_to(startFrame);

    std::unique_ptr<RtAudio> audio;
    SilentCause silent;
    silent.message = "--no-audio";
    if (!noAudio) {
        try {
            alsa_errors_silenced();
            audio = std::make_unique<RtAudio>(RtAudio::UNSPECIFIED);
            session.audio = audio.get();
            silent = open_output(*audio, *session.playback, session.settings.sampleRate, session.notices);
        } catch (RtAudioError& e) {
            silent = SilentCause{};
            silent.message = e.getMessage();
        }
    }
    if (!silent.message.empty()) {
        const std::string words = silent_playback_words(silent, name, rate, arguments);
        std::cerr << "corvane: " << words << std::endl;
        // --no-audio asked for the silence; anything else is said in the window.
        if (!noAudio) session.notices.raise("silent", words, glutGet(GLUT_ELAPSED_TIME));
        session.playback->start_clock();
    }
    glutMainLoop();
    return shut_down(session);
}

// The live program: a duplex stream of the default devices, one channel.
int play_live(Session& session, int requestedRate) {
    alsa_errors_silenced();
    RtAudio audio(RtAudio::UNSPECIFIED);
    unsigned int bufferFrames = static_cast<unsigned int>(g_bufferSize);
    RtAudio::StreamParameters inputParams;
    RtAudio::StreamParameters outputParams;
    inputParams.nChannels = 1;
    outputParams.nChannels = 1;
    // On JACK the program makes its own links (server/jack_links.h). RtAudio
    // takes the stream name for the JACK client's name as well as for the
    // PulseAudio application's, so it is set on PulseAudio only: the JACK
    // ports keep their names.
    const bool jack = audio.getCurrentApi() == RtAudio::UNIX_JACK;
    RtAudio::StreamOptions options;
    if (jack)
        options.flags = RTAUDIO_JACK_DONT_CONNECT;
    else
        options.streamName = "Corvane";
    ViewSettings& settings = session.settings;
    if (requestedRate != 0) settings.sampleRate = requestedRate;
    // The device queries talk to the audio server too, and throw like the
    // opening when it fails meanwhile.
    try {
        inputParams.deviceId = audio.getDefaultInputDevice();
        outputParams.deviceId = audio.getDefaultOutputDevice();
        settings.sampleRate = live_rate(audio, jack, outputParams.deviceId, requestedRate);
        settings.view.bandWidth = bandwidth_default(settings);
        audio.openStream(&outputParams, &inputParams, RTAUDIO_FLOAT64, static_cast<unsigned int>(settings.sampleRate),
                         &bufferFrames, &callme, &session.shared, &options, &audio_error_callback);
    } catch (RtAudioError& e) {
        const std::string none = no_server_words(audio);
        if (!none.empty()) std::cerr << none << std::endl;
        e.printMessage();
        const bool rate = jack && e.getMessage().find("sample rate") != std::string::npos;
        fail_start(none.empty() ? e.getMessage() : none + "\n" + e.getMessage(),
                   rate ? server_advice(jack_server(), settings.sampleRate, program_data_dir()) : "");
    }
    // The history, the ring and the model all assume blocks of g_bufferSize.
    if (bufferFrames != g_bufferSize) {
        const std::string refusal = "corvane: the audio system granted buffers of " + std::to_string(bufferFrames) +
                                    " frames; corvane needs " + std::to_string(g_bufferSize) + " frames per buffer.";
        std::cerr << "\n" << refusal << "\n" << std::endl;
        audio.closeStream();
        fail_start(refusal, jack ? server_advice(jack_server(), settings.sampleRate, program_data_dir()) : "");
    }

    session.start(1);
    session.audio = &audio;
    const AudioServer server = jack ? jack_server() : AudioServer::Other;
    session.rateWatch.advice = server_advice(server, settings.sampleRate, program_data_dir());
    session.rateWatch.windowAdvice = server_advice_brief(server, settings.sampleRate);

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
        fail_start(startError);
    }
    if (jack) jack_links_connect();
    glutMainLoop();
    return shut_down(session);
}

}  // namespace

int main(int argc, char** argv) {
    // Read before glutInit, which needs a display: --help, --version and a
    // bad line need none.
    const ProgramOptions command = parse_program_options(argc, argv);
    // As given, before glutInit takes its own options out.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    switch (command.mode) {
    case ProgramOptions::kHelp: std::fputs(program_help_text(), stdout); return kExitOk;
    case ProgramOptions::kVersion: std::printf("corvane %s\n", CORVANE_VERSION); return kExitOk;
    case ProgramOptions::kUsageError: std::cerr << "corvane: " << command.error << std::endl; return kExitUsage;
    case ProgramOptions::kRun: break;
    }

    Session session;
    g_session = &session;

    // A recording is checked before any window opens, and sets the rate. A
    // file it refuses is said on standard error and, for a user who opened
    // it from the desktop, in the window; exit status 1.
    std::unique_ptr<SoundReader> recording;
    std::string refusal;
    ReferencePair pair;
    if (!command.reference.empty()) {
        if (open_pair(command, pair, refusal)) {
            recording = std::move(pair.reference);
        } else {
            std::cerr << "corvane: " << refusal << std::endl;
            if (!display_named()) return kExitFile;
        }
    } else if (!command.file.empty()) {
        recording = open_recording(command.file, refusal);
        if (!recording) {
            std::cerr << "corvane: " << refusal << std::endl;
            if (!display_named()) return kExitFile;
        }
    }
    // --start: a time inside the file (REF's, for a pair), which must seek.
    int64_t startFrame = 0;
    if (recording && command.startGiven) {
        const int64_t sample = clock_time_sample(command.start, recording->rate());
        if (!recording->seekable() || recording->frames() < 0) {
            refusal = "--start " + command.startText + ": " + recording->name() +
                      " cannot seek (a pipe plays from its start); give a file";
        } else if (sample >= recording->frames()) {
            char length[32];
            std::snprintf(length, sizeof length, "%.2f", static_cast<double>(recording->frames()) / recording->rate());
            refusal = "--start " + command.startText + ": past the end of " + recording->name() + " (" + length + " s)";
        } else {
            startFrame = sample / g_bufferSize;
        }
        if (!refusal.empty()) {
            recording.reset();
            std::cerr << "corvane: " << refusal << std::endl;
            if (!display_named()) return kExitFile;
        }
    }
    if (recording) {
        session.settings.sampleRate = recording->rate();
        session.settings.fileMode = true;
        session.settings.view.bandWidth = bandwidth_default(session.settings);
    }

    glutInit(&argc, argv);
    // Closing the window (and q) returns from the main loop, so that the
    // stream is closed before the process ends.
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(session.settings.width, session.settings.height);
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

    if (!refusal.empty()) notice_failure_exit("corvane: " + refusal, kExitFile);
    helpScreen();
    if (recording && pair.test)
        return play_recording(session, std::move(recording), command.reference, command.noAudio, startFrame, arguments,
                              &pair, command.file);
    if (recording)
        return play_recording(session, std::move(recording), command.file, command.noAudio, startFrame, arguments);
    return play_live(session, command.rate);
}
