// The words for a recording that plays without sound: for a JACK server at
// another rate or period, each fact and the command that mends it, for jackd
// and for PipeWire's JACK, with the file's rate in the command; otherwise
// the cause's own message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/silent_playback.h"

namespace {

// The space in the name matters: where the advice repeats the command line, the argument has to
// come out in quotes.
const std::vector<std::string> kArguments{"take 48.wav"};

// The expected texts are whole sentences, so a change of wording has to be made here too. A
// differing rate is reported first, then a differing period; with neither, the cause's message
// stands before the colon.
TEST(SilentPlayback, SaysTheServersRateOrPeriodTheFilesAndWhatToRun) {
    // This part is common to all the cases and follows a colon in each.
    const std::string silent = "take 48.wav plays without sound, paced by the clock.";
    const struct {
        const char* name;
        // Its values are the message, whether the server is JACK, whether that JACK is PipeWire's,
        // the server's rate, and the period it granted. The last is 0 where no period is at fault.
        SilentCause cause;
        // Advice to convert the file depends on the server's rate: 44100 and 48000 Hz are offered
        // as targets, 192000 Hz is not.
        int fileRate;
        std::string words;
    } cases[] = {
        {"jackd at 44100, a 48 kHz file",
         {"RtApiJack: the requested sample rate (48000) is different", true, false, 44100, 0},
         48000,
         "The JACK server runs at 44100 Hz and the file is 48000 Hz: " + silent +
             " To hear it, restart jackd at 48000 Hz (jackd -d alsa -r 48000 -p 2048), then open the file "
             "again; or convert the file to 44100 Hz."},
        {"jackd at 192000, which the model lacks: no converting",
         {"RtApiJack: the requested sample rate", true, false, 192000, 0},
         44100,
         "The JACK server runs at 192000 Hz and the file is 44100 Hz: " + silent +
             " To hear it, restart jackd at 44100 Hz (jackd -d alsa -r 44100 -p 2048), then open the file again."},
        {"PipeWire's graph at 48000, a 44.1 kHz file",
         {"RtApiJack: the requested sample rate", true, true, 48000, 0},
         44100,
         "PipeWire's graph runs at 48000 Hz and the file is 44100 Hz: " + silent +
             " To hear it, run pw-metadata -n settings 0 clock.force-rate 44100 and pw-metadata -n settings 0 "
             "clock.force-quantum 2048 (0 for each undoes it), then open the file again; or convert the file to "
             "48000 Hz."},
        {"PipeWire's default quantum",
         {"the audio system granted buffers of 1024 frames, not 2048", true, true, 48000, 1024},
         48000,
         "PipeWire's graph runs periods of 1024 frames, and corvane needs 2048: " + silent +
             " To hear it, start it as PIPEWIRE_QUANTUM=2048/48000 pw-jack corvane 'take 48.wav'."},
        {"jackd with periods of 1024",
         {"the audio system granted buffers of 1024 frames, not 2048", true, false, 44100, 1024},
         44100,
         "The JACK server runs periods of 1024 frames, and corvane needs 2048: " + silent +
             " To hear it, run jack_bufsize 2048 (or restart jackd with -p 2048), then open the file again."},
        {"PulseAudio: RtAudio's message",
         {"RtApiPulse::probeDeviceOpen: error connecting output", false, false, 0, 0},
         44100,
         "RtApiPulse::probeDeviceOpen: error connecting output: " + silent},
        {"JACK at the file's rate, failing otherwise: RtAudio's message",
         {"RtApiJack: no ports available", true, false, 44100, 0},
         44100,
         "RtApiJack: no ports available: " + silent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The arguments are passed in every case but show only in the PipeWire quantum advice,
        // which starts the program again with them.
        EXPECT_EQ(silent_playback_words(c.cause, "take 48.wav", c.fileRate, kArguments), c.words);
    }
}

TEST(SilentPlayback, ShellWordsReadBackAsGiven) {
    // Letters, digits and the marks - : / _ . need no quotes, so ordinary options and paths stay
    // readable.
    EXPECT_EQ(shell_words({"--start", "1:30", "/music/take_2-b.wav"}), "--start 1:30 /music/take_2-b.wav");
    // Single quotes keep the shell from expanding $HOME. A quote inside a word closes the quoting,
    // adds an escaped quote and opens it again, and an empty argument becomes '' so that it is not
    // lost.
    EXPECT_EQ(shell_words({"it's here.wav", "a b", "$HOME", ""}), "'it'\\''s here.wav' 'a b' '$HOME' ''");
}

}  // namespace
