// The program's options, read by hand so that GLUT's own, which glutInit
// takes later from the same argv, pass through untouched.
#include "app/command_line.h"

#include <cstring>

#include "model/sfb_tables.h"
#include "soundfile/whole_number.h"

namespace {

constexpr const char* kUsage =
    "usage: corvane [--rate R] | corvane [--no-audio] [--start TIME] [--reference REF [--delay N]] FILE | --help | "
    "--version";

// GLUT's options: those that take the next argument as their value, and the
// rest.
constexpr const char* kGlutWithValue[] = {"-display", "-geometry"};
// An option in neither list is reported as unknown by parse_program_options, so one that GLUT
// should receive has to be entered here or, if it takes a value, above.
constexpr const char* kGlutFlags[] = {"-direct", "-indirect", "-iconic", "-gldebug", "-sync"};

// N is deduced from the array, so a list can grow without a separate count. The whole argument
// must match: "-geometry=800x600" is not "-geometry".
template <size_t N>
bool one_of(const char* arg, const char* const (&names)[N]) {
    for (const char* n : names)
        if (std::strcmp(arg, n) == 0) return true;
    return false;
}

// Starts from fresh options, so nothing read before the problem reaches the caller. The usage line
// is appended for mistakes in the form of the command line.
ProgramOptions usage_error(const std::string& problem) {
    ProgramOptions o;
    o.mode = ProgramOptions::kUsageError;
    o.error = problem + "; " + kUsage;
    return o;
}

// For a value that is present but unusable: the message itself says what is accepted, so the usage
// line is left out.
ProgramOptions value_error(const std::string& problem) {
    ProgramOptions o;
    o.mode = ProgramOptions::kUsageError;
    o.error = problem;
    return o;
}

// Whether arg is the option `name` ("--rate"), given as "--rate VALUE" or
// "--rate=VALUE". Then value is its value (null when none follows), and i
// has moved past a separate one.
bool option_with_value(const char* name, const char* arg, int argc, const char* const* argv, int& i,
                       const char*& value) {
    const size_t n = std::strlen(name);
    // The character after the name decides: with "--rate", "--rate=48000" has '=' at index 6 and
    // matches, while "--rates" has 's' there and does not. Once strncmp has matched, arg has at
    // least n characters, so arg[n] is at worst its terminator.
    if (std::strncmp(arg, name, n) != 0 || (arg[n] != '\0' && arg[n] != '=')) return false;
    // "--rate=" gives an empty string, not null, and leaves i alone. The separate form takes the
    // next argument whatever it starts with, which lets "--delay -5" pass a negative number.
    if (arg[n] == '=')
        value = arg + n + 1;
    else
        value = i + 1 < argc ? argv[++i] : nullptr;
    return true;
}

}  // namespace

// One pass collects the options and returns at the first problem; the checks on combinations
// follow once everything is known.
ProgramOptions parse_program_options(int argc, const char* const* argv) {
    ProgramOptions o;
    bool help = false, version = false;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // A lone "-" fails the last two tests' option form and counts as an operand, and so does
        // an empty argument, which is then refused below.
        if (!options || arg[0] != '-' || arg[1] == '\0') {
            if (!o.file.empty()) return usage_error("one FILE at a time ('" + std::string(arg) + "' is a second one)");
            // An empty o.file means that no FILE was given, both in the test above and after the
            // loop, so an empty name must not be stored.
            if (*arg == '\0') return usage_error("empty FILE name");
            o.file = arg;
        } else if (std::strcmp(arg, "--") == 0) {
            // From here on each argument is an operand: "-- -take.wav" plays the file named
            // "-take.wav".
            options = false;
        } else if (std::strcmp(arg, "--help") == 0) {
            help = true;
        } else if (std::strcmp(arg, "--version") == 0) {
            version = true;
        } else if (std::strcmp(arg, "--no-audio") == 0) {
            o.noAudio = true;
        } else if (const char* value = nullptr; option_with_value("--rate", arg, argc, argv, i, value)) {
            if (value == nullptr) return usage_error("--rate needs a value");
            if (!parse_int(value, o.rate))
                return value_error(std::string("--rate '") + value + "': the rate is a whole number of Hz");
            // A well-formed number can still be a rate the model lacks. Refusing it here also
            // keeps 0 free to mean that no rate was given.
            if (sample_rate_row(o.rate) < 0)
                return value_error(std::string("--rate ") + value + ": " + unsupported_rate_text(o.rate));
        } else if (const char* value = nullptr; option_with_value("--reference", arg, argc, argv, i, value)) {
            if (value == nullptr) return usage_error("--reference needs a value");
            o.reference = value;
            // "--reference=" gets this far with an empty value; stored, it would look like no
            // reference at all.
            if (o.reference.empty()) return usage_error("empty REF name");
        } else if (const char* value = nullptr; option_with_value("--delay", arg, argc, argv, i, value)) {
            if (value == nullptr) return usage_error("--delay needs a value");
            if (!parse_int(value, o.delay))
                return value_error(std::string("--delay '") + value +
                                   "': the delay is a whole number of samples, negative when FILE starts early");
            // 0 is a valid delay, so the number alone could not show whether the option was
            // present; the check after the loop needs this flag to catch "--delay 0" without a
            // reference.
            o.delayGiven = true;
        } else if (const char* value = nullptr; option_with_value("--start", arg, argc, argv, i, value)) {
            if (value == nullptr) return usage_error("--start needs a value");
            if (!parse_clock_time(value, o.start))
                return value_error(std::string("--start '") + value +
                                   "': the time is seconds (90, 90.5), m:ss (1:30, 1:30.5) or h:mm:ss (1:02:03)");
            o.startText = value;
            o.startGiven = true;
        } else if (one_of(arg, kGlutWithValue)) {
            // The value has to be stepped over here; otherwise "-geometry 800x600" would make
            // "800x600" the FILE.
            if (i + 1 >= argc) return usage_error(std::string(arg) + " needs a value");
            ++i;
        } else if (!one_of(arg, kGlutFlags)) {
            return usage_error(std::string("unknown option '") + arg + "'");
        }
    }
    // Combinations wait until the loop is done because options and FILE come in any order: "--rate
    // 48000 a.wav" and "a.wav --rate 48000" are refused alike.
    if (!o.file.empty() && o.rate != 0) return usage_error("--rate is the live stream's; a FILE plays at its own rate");
    if (o.file.empty() && o.noAudio) return usage_error("--no-audio needs a FILE");
    if (o.file.empty() && o.startGiven) return usage_error("--start needs a FILE");
    if (o.reference.empty() && o.delayGiven)
        return usage_error("--delay compares FILE with --reference REF, not given");
    if (!o.reference.empty() && o.file.empty()) return usage_error("--reference REF needs a FILE to compare with it");
    if (!o.reference.empty() && (o.reference == "-" || o.file == "-"))
        return usage_error("--reference plays REF and FILE in step and seeks both, which standard input cannot be");
    // Help is tested first, so it wins over --version when both are given. A faulty line has
    // already returned, so "--help --bogus" is an error.
    if (help)
        o.mode = ProgramOptions::kHelp;
    else if (version)
        o.mode = ProgramOptions::kVersion;
    return o;
}

// The literals join into one static string that the caller must not free. The rates and exit
// statuses in it are plain text, to be kept in step by hand with the model's table and the exit
// codes.
const char* program_help_text() {
    return "Usage: corvane [--rate R]\n"
           "       corvane [--no-audio] [--start TIME] [--reference REF [--delay N]] FILE\n"
           "       corvane --help | --version\n"
           "\n"
           "Shows the spectrum of the default audio input and Corvane's psychoacoustic\n"
           "model of it, live, and passes the input on to the default output; or plays\n"
           "FILE (any file corvane-analyse reads, - for standard input) to the default\n"
           "output at its own rate and shows the same of it. Keys: on standard error at\n"
           "start and in corvane(1).\n"
           "\n"
           "  --rate R   open the stream at R Hz, one of the model's 12 rates: 96000,\n"
           "             88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000,\n"
           "             12000, 11025, 8000. Without it: 44100, or on JACK the\n"
           "             server's rate when it is one of these.\n"
           "  --no-audio play FILE without sound, paced by the clock (as when no\n"
           "             audio output can be opened)\n"
           "  --start TIME  play FILE from TIME: seconds, m:ss or h:mm:ss (1:02:03.5)\n"
           "  --reference REF  play FILE, a coded copy of REF, and show its noise\n"
           "             against REF's masking threshold ('a' hears REF or FILE);\n"
           "             --delay N: FILE's sample i + N is REF's sample i\n"
           "\n"
           "GLUT's options (-display, -geometry, -iconic, ...) are accepted as well.\n"
           "Exit status: 1 on the q key, when the audio cannot be opened or FILE not\n"
           "read, 0 when the window is closed, 2 for a bad command line.\n";
}
