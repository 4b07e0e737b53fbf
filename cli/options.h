// The command line of corvane-analyse: what to do, with which settings, on
// which file. Parsing only; nothing here touches the file system.
#pragma once

#include <stdexcept>
#include <string>

#include "soundfile/exit_status.h"
#include "soundfile/whole_number.h"

struct CliOptions {
    enum Mode { kAnalyse, kCompare, kBands, kHelp, kVersion };
    Mode mode = kAnalyse;
    int hop = 1024;         // 1 .. 2048
    int windowType = 0;     // the model's code: 0 Hann, 1 Hamming, 2 Blackman, 3 rectangular
    std::string output;     // -o OUT.csv; empty: standard output
    std::string input;      // FILE (kAnalyse), TEST (kCompare)
    int bandsRate = 0;      // --bands RATE, one of the model's 12 rates (kBands)
    std::string reference;  // --reference REF (kCompare)
    bool delayGiven = false;
    int delay = 0;        // --delay N: TEST's sample i + N is REF's sample i
    std::string summary;  // --summary FILE.json; empty: none
};

// A command line that cannot be run; what() is one line without the program
// name: the problem, then the usage.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses argv (GNU getopt_long: options and FILE in any order, --opt=value,
// "--" ends the options). --help and --version win over everything else once
// the line parses. Throws UsageError for an unknown option, a missing or bad
// value (hop outside 1 .. 2048, unknown window, a rate the model does not
// have, a delay that is not a whole number), no FILE, or more than one;
// --delay or --summary without --reference; standard input as REF or TEST
// without --delay (finding the delay reads both twice), or as both; the
// summary and the CSV at one path. Not reentrant (getopt's globals).
CliOptions parse_options(int argc, char** argv);

// The --help text: fits a 24-line screen.
const char* help_text();
