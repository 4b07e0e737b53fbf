// What stopped the audio under a running program: caught where RtAudio and
// the JACK server report it, said once on standard error and kept for the
// window, so that a dead or restarted server gives one message instead of a
// flood and a picture that freezes without a word.
#pragma once

#include <rtaudio/RtAudio.h>

#include <string>

enum class AudioFailure {
    None,
    StreamError,     // RtAudio reported an error of the running stream (a lost server connection)
    ServerShutDown,  // the JACK server shut the program's client down
    PeriodChanged,   // the JACK period is no longer 2048 frames
};

// The line said for a failure, without the "corvane: " of standard error:
// "audio stopped: ..." with the cause (detail: RtAudio's text for
// StreamError; period: the new period for PeriodChanged, 0 if unknown) and
// what to do. Empty for None.
std::string audio_stopped_line(AudioFailure kind, const std::string& detail, unsigned int period);

// RtAudio's error callback (openStream's last argument). Runs on the audio
// thread (errors of the running stream) or on the main thread (errors of
// calls made there); keeps the first error reported while the stream runs,
// prints nothing, never allocates or blocks. On an API other than PulseAudio
// and JACK a warning is printed as RtAudio prints it without a callback (an
// ALSA stream goes on after one) and only an error is kept.
void audio_error_callback(RtAudioError::Type type, const std::string& errorText);

// Main thread. begin: the stream of `audio` has started (errors count from
// now on); the watch may close it (below). end: before the stream is closed
// (errors of the closing are not failures).
void audio_watch_begin(RtAudio& audio);
void audio_watch_end();

// The text of the first error recorded since audio_watch_begin ("" none).
// Main thread.
std::string audio_watch_error_text();

// Audio thread: true once a failure is recorded on a stream that stops
// itself when the callback asks (PulseAudio: its thread otherwise retries
// the dead connection without pause).
bool audio_watch_abort_requested();

// Main thread (idle callback): notices a recorded failure or the server's
// shutdown of the JACK client, prints its line once on standard error. A
// JACK stream whose client the server has ended (it shut down, or jackd
// dropped the client after a failed cycle) is closed here, which joins the
// client's threads; PipeWire's JACK goes on calling a client at the wrong
// period, and its stream is left open, as is PulseAudio's (aborted by its
// own thread), until the program ends.
void audio_watch_poll();

// The line the window shows ("" while the audio runs). Main thread.
const std::string& audio_stopped_text();
