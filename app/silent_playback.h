// What the window and standard error say when a recording plays without
// sound because the audio server does not suit it, with what to do: a JACK
// server (jackd, or PipeWire's JACK service) at another rate than the file,
// or with periods other than 2048 frames.
#pragma once

#include <string>
#include <vector>

// Why the output stream did not open or start.
struct SilentCause {
    std::string message;    // RtAudio's message, or the buffers granted
    bool jack = false;      // the stream was asked of a JACK server ...
    bool pipewire = false;  // ... which is PipeWire's
    int serverRate = 0;     // the JACK server's rate; 0 when not known
    int granted = 0;        // the period the server granted, when not 2048; else 0
};

// The words, without "corvane: ", for the file `name` at fileRate: "<why>:
// NAME plays without sound, paced by the clock." or, for a JACK server at
// another rate or period, the server's rate or period and the file's, the
// same sentence, and what makes it play: the command to run, and converting
// the file to the server's rate when the model has that rate. arguments:
// the program's own command line after its name, for the command that
// starts it again.
std::string silent_playback_words(const SilentCause& cause, const std::string& name, int fileRate,
                                  const std::vector<std::string>& arguments);

// Words as a shell reads them back: each bare when it holds nothing the
// shell treats specially, else in single quotes; joined by spaces.
std::string shell_words(const std::vector<std::string>& words);
