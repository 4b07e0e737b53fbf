// The program's own command line: what to run and at which rate. Parsing
// only, before glutInit; GLUT's own options are passed over and left for it.
#pragma once

#include <string>

// kExitOk (--help, --version) and kExitUsage (a line that cannot be run).
#include "soundfile/exit_status.h"
#include "engine/start_time.h"

struct ProgramOptions {
    enum Mode { kRun, kHelp, kVersion, kUsageError };
    Mode mode = kRun;
    int rate = 0;           // --rate R, one of the model's 12 rates; 0: not given
    bool noAudio = false;   // --no-audio: a FILE paced by the clock, without sound
    std::string file;       // FILE ("-": standard input); empty: the live program
    std::string reference;  // --reference REF: FILE is the test played against it; empty: none
    bool delayGiven = false;
    int delay = 0;  // --delay N: FILE's sample i + N is REF's sample i
    bool startGiven = false;
    std::string startText;  // --start TIME as written
    ClockTime start;        // --start TIME: play FILE from the frame that holds TIME
    std::string error;      // kUsageError: one line without the program name
};

// Reads argv[1 .. argc - 1]. GLUT's options (-display D, -geometry G,
// -direct, -indirect, -iconic, -gldebug, -sync) are skipped with their
// values. --rate R and --rate=R take a whole number of Hz that the model has
// (the live stream's rate: a FILE plays at its own, so not with FILE);
// --no-audio needs a FILE; one operand, FILE, anywhere ("-" is standard
// input); "--" ends the options. --help and --version win once the line
// parses. Anything else (an unknown option, a missing or bad value, a second
// FILE) gives kUsageError with the problem and the usage in `error`.
// --reference REF (or --reference=REF) makes FILE the test compared with
// REF; both must be files (the transport reads each twice in step); --delay
// N (or --delay=N, a whole number of samples, negative when FILE starts
// early) needs --reference. --start TIME (or --start=TIME) needs a FILE and
// takes seconds, m:ss or h:mm:ss with an optional decimal fraction
// (engine/start_time.h). Does not change argv.
ProgramOptions parse_program_options(int argc, const char* const* argv);

// The --help text, for standard output: fits a 24-line screen.
const char* program_help_text();
