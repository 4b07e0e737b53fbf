// Option parsing with getopt_long, with our own one-line messages in place of
// getopt's.
#include "cli/options.h"

#include <getopt.h>

#include <stdexcept>

#include "analysis/band_table.h"
#include "analysis/frame_analyser.h"
#include "model/window_type.h"
#include "soundfile/sound_reader.h"

namespace {

// Turns the command line into a CliOptions or throws UsageError with a one-line message. A
// getopt_long loop first collects and range-checks the single values; the checks after it then
// settle the mode and the combinations, help before version before bands before the file modes.
// Problems of shape go through usage(), which appends the synopsis below, while values out of
// range go through bad_value(), which does not.
constexpr const char* kUsage =
    "usage: corvane-analyse [--hop N] [--window NAME] [-o OUT.csv] [--delay N] [--summary FILE.json] "
    "[--reference REF] FILE | --bands RATE | --help | --version";

// A line of the wrong shape: the problem and the usage.
[[noreturn]] void usage(const std::string& problem) { throw UsageError(problem + "; " + kUsage); }

// A value out of its range: the problem says what the range is.
[[noreturn]] void bad_value(const std::string& problem) { throw UsageError(problem); }

// The option getopt_long just refused: a short one by its letter, a long one
// as written.
std::string option_text(char** argv) {
    // optopt holds the letter of a refused short option. For a long one it is 0 when unknown, or
    // its code from 256 up when its value is missing; both fall through to the argument
    // getopt_long has just stepped past.
    if (optopt > 0 && optopt < 256) return std::string("-") + static_cast<char>(optopt);
    return argv[optind - 1];
}

// Starting at 256 keeps these codes clear of the characters getopt_long returns for short options
// and errors, and lets option_text() tell long from short.
enum LongOnly { kOptHop = 256, kOptWindow, kOptBands, kOptHelp, kOptVersion, kOptReference, kOptDelay, kOptSummary };

}  // namespace

// Options may repeat, the last value winning, but a bad earlier value still throws. Since the
// whole line is scanned before the mode is chosen, `--help --hop 0` reports the hop instead of
// printing the help.
CliOptions parse_options(int argc, char** argv) {
    static const option kLong[] = {
        {"hop", required_argument, nullptr, kOptHop},
        {"window", required_argument, nullptr, kOptWindow},
        {"bands", required_argument, nullptr, kOptBands},
        {"help", no_argument, nullptr, kOptHelp},
        {"version", no_argument, nullptr, kOptVersion},
        {"reference", required_argument, nullptr, kOptReference},
        {"delay", required_argument, nullptr, kOptDelay},
        {"summary", required_argument, nullptr, kOptSummary},
        {nullptr, 0, nullptr, 0},
    };
    CliOptions o;
    bool help = false, version = false, bands = false;
    opterr = 0;  // our messages, not getopt's
    optind = 0;  // a fresh scan (GNU)
    int c;
    // The leading ':' makes a missing value return ':' rather than '?', so it gets its own
    // message. GNU getopt_long also moves the file names behind the options by default, so options
    // are accepted after FILE too.
    while ((c = getopt_long(argc, argv, ":o:", kLong, nullptr)) != -1) {
        switch (c) {
        case kOptHop:
            // The range is tested only once the text has parsed, so the comparisons see a value
            // that came from this option.
            if (!parse_int(optarg, o.hop) || o.hop < 1 || o.hop > kMaxHop)
                bad_value(std::string("--hop '") + optarg + "': the hop is a whole number of samples from 1 to " +
                          std::to_string(kMaxHop));
            break;
        case kOptWindow: {
            const int type = window_type_of(optarg);
            // A negative type means the name is unknown; it must not reach o.windowType.
            if (type < 0) bad_value(std::string("--window '") + optarg + "': the window is " + kWindowOptionList);
            o.windowType = type;
            break;
        }
        case 'o':
            // An empty string in o.output, o.reference or o.summary means the option was not
            // given, so an empty argument is refused here instead of being taken for an absent
            // one.
            if (*optarg == '\0') usage("-o needs a file name");
            o.output = optarg;
            break;
        case kOptBands:
            if (!parse_int(optarg, o.bandsRate))
                bad_value(std::string("--bands '") + optarg + "': the rate is a whole number of Hz");
            // Called only for its exception: the table is dropped here and built again when it is
            // printed. An unsupported rate thus ends as a command-line error with the table's own
            // message.
            try {
                long_band_table(o.bandsRate);
            } catch (const std::invalid_argument& e) {
                bad_value(std::string("--bands ") + optarg + ": " + e.what());
            }
            bands = true;
            break;
        case kOptReference:
            if (*optarg == '\0') usage("--reference needs a file name");
            o.reference = optarg;
            break;
        case kOptDelay:
            if (!parse_int(optarg, o.delay))
                bad_value(std::string("--delay '") + optarg +
                          "': the delay is a whole number of samples, negative when TEST starts early");
            // Kept apart from the value because 0 is a valid delay: `--delay 0` compares without a
            // shift, while no --delay starts the search.
            o.delayGiven = true;
            break;
        case kOptSummary:
            if (*optarg == '\0') usage("--summary needs a file name");
            o.summary = optarg;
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
    // After the scan optind is the first argument that is not an option, so this counts the file
    // names.
    const int files = argc - optind;
    if (bands) {
        if (files > 0 || !o.output.empty() || !o.reference.empty())
            usage("--bands takes no FILE, no -o and no --reference");
        o.mode = CliOptions::kBands;
        return o;
    }
    // Tested before the file count, so a forgotten --reference is reported first. When both
    // options are present the message names --delay.
    if (o.reference.empty() && (o.delayGiven || !o.summary.empty()))
        usage(std::string(o.delayGiven ? "--delay" : "--summary") + " compares FILE with --reference REF, not given");
    if (files == 0) usage("no FILE given");
    if (files > 1) usage("one FILE at a time ('" + std::string(argv[optind + 1]) + "' is a second one)");
    o.input = argv[optind];
    if (o.input.empty()) usage("empty FILE name");
    // Without a reference the mode stays at the one CliOptions starts with; the checks below
    // concern pairs only.
    if (o.reference.empty()) return o;
    o.mode = CliOptions::kCompare;
    // One stream cannot supply two files, even with the delay given.
    if (o.reference == kStdinPath && o.input == kStdinPath) usage("REF and FILE cannot both be standard input");
    // A given delay needs just one pass over each file, so then one of the two may be standard
    // input.
    if (!o.delayGiven && (o.reference == kStdinPath || o.input == kStdinPath))
        usage("finding the delay reads REF and FILE twice, which standard input cannot be; give --delay N");
    // Both would be written to the same path, one replacing the other. The emptiness test comes
    // first because two absent options are equal strings as well.
    if (!o.summary.empty() && o.summary == o.output) usage("--summary and -o name the same file");
    return o;
}

// One string literal, adjacent pieces joined, so the pointer stays valid for the whole run. The
// hop limit and the defaults are written out as text here, not taken from kMaxHop or CliOptions: a
// change there has to be repeated here, and a new option belongs in kUsage, kLong and this text.
const char* help_text() {
    return "Usage: corvane-analyse [--hop N] [--window NAME] [-o OUT.csv] FILE\n"
           "       corvane-analyse [--hop N] [--window NAME] [--delay N] [-o OUT.csv]\n"
           "                       [--summary FILE.json] --reference REF TEST\n"
           "       corvane-analyse --bands RATE | --help | --version\n"
           "\n"
           "Runs Corvane's psychoacoustic model over a sound file (what libsndfile reads,\n"
           "mono or stereo, at one of the model's 12 rates) and writes CSV: per frame and\n"
           "channel the block type (0 normal, 1 start, 2 short, 3 stop), the perceptual\n"
           "entropy and per long scalefactor band the energy and masking threshold.\n"
           "With --reference, per band REF's threshold, the noise TEST - REF and the NMR\n"
           "(dB); per channel the mean NMR and the share of frames with a band above 0\n"
           "dB, this model's analogues of PEAQ's total NMR and relative disturbed frames,\n"
           "not PEAQ (ITU-R BS.1387), on standard error and in --summary's JSON.\n"
           "  FILE as -      standard input (REF or TEST only with --delay)\n"
           "  --hop N        samples between frame starts, 1 to 2048 (default 1024)\n"
           "  --window NAME  hann (default), hamming, blackman or rectangular\n"
           "  -o OUT.csv     write OUT.csv; an existing one is replaced only on success\n"
           "  --delay N      TEST's sample i+N is REF's i (default: found within 1 s)\n"
           "  --bands RATE   print the long bands at RATE Hz as CSV and exit\n"
           "Frame k covers samples k*hop .. k*hop+2047, zero-padded; NaN, infinite and\n"
           "2^31-or-larger samples count as 0. Exit status: 0 done, 1 a file could not\n"
           "be read or written, or TEST does not match REF; 2 a bad command line.\n"
           "Interrupted (SIGINT, SIGTERM, SIGQUIT): no OUT.csv; it dies by the signal.\n";
}
