// Option parsing with getopt_long, with our own one-line messages in place of
// getopt's.
#include "cli/options.h"

#include <getopt.h>

#include <stdexcept>

#include "analysis/band_table.h"
#include "analysis/frame_analyser.h"
#include "model/window_type.h"

namespace {

constexpr const char* kUsage =
    "usage: corvane-analyse [--hop N] [--window NAME] [-o OUT.csv] FILE | --bands RATE | --help | --version";

// A line of the wrong shape: the problem and the usage.
[[noreturn]] void usage(const std::string& problem) { throw UsageError(problem + "; " + kUsage); }

// A value out of its range: the problem says what the range is.
[[noreturn]] void bad_value(const std::string& problem) { throw UsageError(problem); }

// The option getopt_long just refused: a short one by its letter, a long one
// as written.
std::string option_text(char** argv) {
    if (optopt > 0 && optopt < 256) return std::string("-") + static_cast<char>(optopt);
    return argv[optind - 1];
}

enum LongOnly { kOptHop = 256, kOptWindow, kOptBands, kOptHelp, kOptVersion };

}  // namespace

CliOptions parse_options(int argc, char** argv) {
    static const option kLong[] = {
        {"hop", required_argument, nullptr, kOptHop},     {"window", required_argument, nullptr, kOptWindow},
        {"bands", required_argument, nullptr, kOptBands}, {"help", no_argument, nullptr, kOptHelp},
        {"version", no_argument, nullptr, kOptVersion},   {nullptr, 0, nullptr, 0},
    };
    CliOptions o;
    bool help = false, version = false, bands = false;
    opterr = 0;  // our messages, not getopt's
    optind = 0;  // a fresh scan (GNU)
    int c;
    while ((c = getopt_long(argc, argv, ":o:", kLong, nullptr)) != -1) {
        switch (c) {
        case kOptHop:
            if (!parse_int(optarg, o.hop) || o.hop < 1 || o.hop > kMaxHop)
                bad_value(std::string("--hop '") + optarg + "': the hop is a whole number of samples from 1 to " +
                          std::to_string(kMaxHop));
            break;
        case kOptWindow: {
            const int type = window_type_of(optarg);
            if (type < 0) bad_value(std::string("--window '") + optarg + "': the window is " + kWindowOptionList);
            o.windowType = type;
            break;
        }
        case 'o':
            if (*optarg == '\0') usage("-o needs a file name");
            o.output = optarg;
            break;
        case kOptBands:
            if (!parse_int(optarg, o.bandsRate))
                bad_value(std::string("--bands '") + optarg + "': the rate is a whole number of Hz");
            try {
                long_band_table(o.bandsRate);
            } catch (const std::invalid_argument& e) {
                bad_value(std::string("--bands ") + optarg + ": " + e.what());
            }
            bands = true;
            break;
        case kOptHelp: help = true; break;
        case kOptVersion: version = true; break;
        case ':': usage(option_text(argv) + " needs a value");
        default: usage("unknown option '" + option_text(argv) + "'");
        }
    }
    if (help) {
        o.mode = CliOptions::kHelp;
        return o;
    }
    if (version) {
        o.mode = CliOptions::kVersion;
        return o;
    }
    const int files = argc - optind;
    if (bands) {
        if (files > 0 || !o.output.empty()) usage("--bands takes no FILE and no -o");
        o.mode = CliOptions::kBands;
        return o;
    }
    if (files == 0) usage("no FILE given");
    if (files > 1) usage("one FILE at a time ('" + std::string(argv[optind + 1]) + "' is a second one)");
    o.input = argv[optind];
    if (o.input.empty()) usage("empty FILE name");
    return o;
}

const char* help_text() {
    return "Usage: corvane-analyse [--hop N] [--window NAME] [-o OUT.csv] FILE\n"
           "       corvane-analyse --bands RATE | --help | --version\n"
           "\n"
           "Runs Corvane's psychoacoustic model over a sound file (WAV, FLAC, AIFF, Ogg\n"
           "and whatever else libsndfile reads; mono or stereo, at one of the model's 12\n"
           "sampling rates) and writes CSV: one row per frame and channel with the block\n"
           "type (0 normal, 1 start, 2 short, 3 stop), the perceptual entropy in bits\n"
           "and, per long scalefactor band, the energy and the masking threshold.\n"
           "\n"
           "  FILE as -      standard input (the formats libsndfile reads from a pipe)\n"
           "  --hop N        samples between frame starts, 1 to 2048 (default 1024)\n"
           "  --window NAME  hann (default), hamming, blackman or rectangular\n"
           "  -o OUT.csv     write OUT.csv instead of standard output; an existing\n"
           "                 OUT.csv is replaced only when the whole run succeeds\n"
           "  --bands RATE   print the long bands at RATE Hz as CSV (band, first_line,\n"
           "                 last_line, low_hz, high_hz) and exit\n"
           "\n"
           "Frame k covers samples k*hop .. k*hop+2047 of each channel, zero-padded past\n"
           "the end; time_s is its start. Rows come in frame order, channel 0 first.\n"
           "NaN, infinite and 2^31-or-larger samples count as 0, with a warning. Progress\n"
           "goes to standard error when it is a terminal. Exit status: 0 done, 1 a file\n"
           "could not be read or written, 2 a bad command line. Interrupted (SIGINT,\n"
           "SIGTERM): no OUT.csv, and it dies by the signal.\n";
}
