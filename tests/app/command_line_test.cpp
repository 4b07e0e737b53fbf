// Guards the program's command line: which lines run, which are refused with
// which message, GLUT's options passed over with their values, and the built
// program answering --help, --version and a bad line without any display.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "corvane_version.h"

namespace {

// Puts the program name in front, since argument 0 is not an option, so the cases list only what a
// user types. The vector is taken by value, so the insert never touches the caller's list. No null
// pointer follows the last argument: the count passed along is what marks the end.
ProgramOptions parse(std::vector<const char*> args) {
    args.insert(args.begin(), "corvane");
    return parse_program_options(static_cast<int>(args.size()), args.data());
}

TEST(CommandLine, LinesThatRun) {
    // The last two members have defaults, so a row without a FILE can stop after the rate. Rows
    // are filled by position, so a new member belongs at the end.
    struct Case {
        const char* name;
        std::vector<const char*> args;
        ProgramOptions::Mode mode;
        int rate;
        std::string file = "";
        bool noAudio = false;
    };
    // A rate of 0 stands for a line that gave no --rate. Several rows pin how far the parser
    // reads: "-display --rate" runs because the second word is taken as the display's value, and
    // "--version --rate 16000 --help" still reports 16000, so parsing goes on after a mode has
    // been chosen.
    const Case cases[] = {
        {"nothing: the live program at its default", {}, ProgramOptions::kRun, 0},
        {"--rate R", {"--rate", "48000"}, ProgramOptions::kRun, 48000},
        {"--rate=R", {"--rate=8000"}, ProgramOptions::kRun, 8000},
        {"the highest rate", {"--rate", "96000"}, ProgramOptions::kRun, 96000},
        {"the last --rate wins", {"--rate", "48000", "--rate", "22050"}, ProgramOptions::kRun, 22050},
        {"GLUT's options with their values",
         {"-display", ":7", "-geometry", "640x480+0+0", "-iconic", "-sync", "-gldebug", "-direct", "-indirect",
          "--rate", "32000"},
         ProgramOptions::kRun,
         32000},
        {"a GLUT value that looks like ours", {"-display", "--rate"}, ProgramOptions::kRun, 0},
        {"-- alone", {"--"}, ProgramOptions::kRun, 0},
        {"--help", {"--help"}, ProgramOptions::kHelp, 0},
        {"--help wins over --version and a rate",
         {"--version", "--rate", "16000", "--help"},
         ProgramOptions::kHelp,
         16000},
        {"--version", {"-iconic", "--version"}, ProgramOptions::kVersion, 0},
        {"FILE", {"song.wav"}, ProgramOptions::kRun, 0, "song.wav"},
        {"FILE among GLUT's options",
         {"-display", ":3", "take 2.flac", "-iconic"},
         ProgramOptions::kRun,
         0,
         "take 2.flac"},
        {"standard input", {"-"}, ProgramOptions::kRun, 0, "-"},
        {"--no-audio FILE", {"--no-audio", "x.wav"}, ProgramOptions::kRun, 0, "x.wav", true},
        {"FILE --no-audio", {"x.wav", "--no-audio"}, ProgramOptions::kRun, 0, "x.wav", true},
        {"a FILE that looks like an option, after --", {"--", "--help"}, ProgramOptions::kRun, 0, "--help"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramOptions o = parse(c.args);
        // On a mismatch the parser's own message is printed, which tells why a line expected to
        // run was refused.
        EXPECT_EQ(o.mode, c.mode) << o.error;
        EXPECT_EQ(o.rate, c.rate);
        EXPECT_EQ(o.file, c.file);
        EXPECT_EQ(o.noAudio, c.noAudio);
        EXPECT_TRUE(o.error.empty());
    }
}

TEST(CommandLine, LinesRefusedWithTheirProblem) {
    struct Case {
        const char* name;
        std::vector<const char*> args;
        std::string error;  // the whole line
    };
    // Ends the messages about the shape of a line, such as an unknown option, a missing value or a
    // bad combination. A value that is present but unusable gets its own explanation without this
    // tail.
    const std::string usage =
        "; usage: corvane [--rate R] | corvane [--no-audio] [--start TIME] [--reference REF [--delay N]] FILE | "
        "--help | --version";
    // Written out rather than taken from the program, so a change in the supported rates or in
    // their order fails here.
    const std::string rates =
        "supported rates (Hz): 96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, "
        "16000, 12000, 11025, 8000";
    // The quotes in the --rate messages tell two refusals apart. Text that does not read as an int
    // is quoted, as in '48k' or '99999999999'; a number that reads well but is not a supported
    // rate appears bare, as in 44000 or -48000.
    const Case cases[] = {
        {"unknown long option", {"--frobnicate"}, "unknown option '--frobnicate'" + usage},
        {"unknown short option", {"-x"}, "unknown option '-x'" + usage},
        {"a prefix of --rate", {"--ra", "48000"}, "unknown option '--ra'" + usage},
        {"--rate without a value", {"--rate"}, "--rate needs a value" + usage},
        {"-display without a value", {"-display"}, "-display needs a value" + usage},
        {"a rate that is not a number", {"--rate", "48k"}, "--rate '48k': the rate is a whole number of Hz"},
        {"an empty rate", {"--rate="}, "--rate '': the rate is a whole number of Hz"},
        {"a rate beyond an int", {"--rate", "99999999999"}, "--rate '99999999999': the rate is a whole number of Hz"},
        {"a rate the model does not have",
         {"--rate", "44000"},
         "--rate 44000: sampling rate 44000 Hz is not supported; " + rates},
        {"a negative rate", {"--rate=-48000"}, "--rate -48000: sampling rate -48000 Hz is not supported; " + rates},
        {"two FILEs", {"a.wav", "-iconic", "b.wav"}, "one FILE at a time ('b.wav' is a second one)" + usage},
        {"an empty FILE name", {""}, "empty FILE name" + usage},
        {"--rate with FILE",
         {"--rate", "48000", "a.wav"},
         "--rate is the live stream's; a FILE plays at its own rate" + usage},
        {"--no-audio without FILE", {"--no-audio"}, "--no-audio needs a FILE" + usage},
        {"a bad line beats --help", {"--help", "--bogus"}, "unknown option '--bogus'" + usage},
        {"--start without a value", {"a.wav", "--start"}, "--start needs a value" + usage},
        {"--start without FILE", {"--start", "10"}, "--start needs a FILE" + usage},
        {"a --start that is not a time",
         {"--start=1:75", "a.wav"},
         "--start '1:75': the time is seconds (90, 90.5), m:ss (1:30, 1:30.5) or h:mm:ss (1:02:03)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramOptions o = parse(c.args);
        EXPECT_EQ(o.mode, ProgramOptions::kUsageError);
        EXPECT_EQ(o.error, c.error);
    }
}

// --start TIME, in both spellings, read as the time it writes.
TEST(CommandLine, StartTime) {
    // The option stands once before FILE and once after it, so neither the spelling nor the
    // position may change the result.
    for (const std::vector<const char*>& args : {std::vector<const char*>{"--start", "1:02:03.25", "a.wav"},
                                                 std::vector<const char*>{"a.wav", "--start=1:02:03.25"}}) {
        const ProgramOptions o = parse(args);
        ASSERT_EQ(o.mode, ProgramOptions::kRun) << o.error;
        EXPECT_TRUE(o.startGiven);
        EXPECT_EQ(o.startText, "1:02:03.25");
        // 1:02:03 is 1 * 3600 + 2 * 60 + 3 = 3723 whole seconds.
        EXPECT_EQ(o.start.seconds, 3723);
        // The part after the point is kept as an integer over a power of ten, here 25 / 100, so no
        // binary rounding enters the time.
        EXPECT_EQ(o.start.fraction, 25);
        EXPECT_EQ(o.start.scale, 100);
        EXPECT_EQ(o.file, "a.wav");
    }
    // The flag is what tells a line without --start from one that asks for a time.
    EXPECT_FALSE(parse({"a.wav"}).startGiven);
}

// --reference REF makes FILE the test; --delay N gives its delay. Both
// spellings, anywhere on the line; refused without FILE, on standard input,
// and --delay without --reference or with a bad number.
TEST(CommandLine, AReferencePairAndItsDelay) {
    struct Case {
        const char* name;
        std::vector<const char*> args;
        // REF comes first in each row, even where the line itself names FILE first.
        std::string reference, file;
        bool delayGiven;
        int delay;
        std::string error;  // empty: runs
    };
    // The same text as in LinesRefusedWithTheirProblem; a new usage line has to be entered in both
    // tests.
    const std::string usage =
        "; usage: corvane [--rate R] | corvane [--no-audio] [--start TIME] [--reference REF [--delay N]] FILE | "
        "--help | --version";
    // In the rows that carry an error, only the mode and the message are compared. Their other
    // fields are placeholders: the '3.5' row has an empty file although b.wav is on its line.
    const Case cases[] = {
        {"--reference REF FILE", {"--reference", "a.wav", "b.wav"}, "a.wav", "b.wav", false, 0, ""},
        {"FILE --reference=REF --delay=N",
         {"b.wav", "--reference=a.wav", "--delay=-1024"},
         "a.wav",
         "b.wav",
         true,
         -1024,
         ""},
        {"--delay N", {"--delay", "300", "--reference", "a.wav", "b.wav"}, "a.wav", "b.wav", true, 300, ""},
        {"--reference without FILE",
         {"--reference", "a.wav"},
         "a.wav",
         "",
         false,
         0,
         "--reference REF needs a FILE to compare with it" + usage},
        {"--reference without a value", {"--reference"}, "", "", false, 0, "--reference needs a value" + usage},
        {"--delay without --reference",
         {"--delay", "3", "b.wav"},
         "",
         "b.wav",
         true,
         3,
         "--delay compares FILE with --reference REF, not given" + usage},
        {"a delay that is not a number",
         {"--reference", "a.wav", "--delay", "3.5", "b.wav"},
         "a.wav",
         "",
         false,
         0,
         "--delay '3.5': the delay is a whole number of samples, negative when FILE starts early"},
        {"standard input as FILE",
         {"--reference", "a.wav", "-"},
         "a.wav",
         "-",
         false,
         0,
         "--reference plays REF and FILE in step and seeks both, which standard input cannot be" + usage},
        {"standard input as REF",
         {"--reference", "-", "b.wav"},
         "-",
         "b.wav",
         false,
         0,
         "--reference plays REF and FILE in step and seeks both, which standard input cannot be" + usage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramOptions o = parse(c.args);
        if (!c.error.empty()) {
            EXPECT_EQ(o.mode, ProgramOptions::kUsageError);
            EXPECT_EQ(o.error, c.error);
            // A refused line promises nothing about the remaining options, so they are not
            // compared.
            continue;
        }
        EXPECT_EQ(o.mode, ProgramOptions::kRun) << o.error;
        EXPECT_EQ(o.reference, c.reference);
        EXPECT_EQ(o.file, c.file);
        EXPECT_EQ(o.delayGiven, c.delayGiven);
        EXPECT_EQ(o.delay, c.delay);
    }
}

// Returns the whole file as text. A file that cannot be opened gives an empty string, the same as
// an empty file.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct ProgramRun {
    // Stays -1 when the program could not be run or did not exit normally, which no expected exit
    // status equals.
    int status = -1;
    std::string out, err;
};

// The built program with DISPLAY unset: none of these lines may need GLUT.
ProgramRun run_program(const std::string& args) {
    // A writable array, because mkdtemp replaces the X's in place with the name it creates.
    char dir[] = "/tmp/corvane-cmdline.XXXXXX";
    if (mkdtemp(dir) == nullptr) return {};
    const std::string out = std::string(dir) + "/out", err = std::string(dir) + "/err";
    // The arguments go in unquoted so that the shell splits them: "-iconic --help" arrives as two
    // words. The two output streams go to separate files so each can be checked alone, and input
    // from /dev/null keeps the program from waiting on a terminal.
    const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY '" + std::string(CORVANE_BINARY) + "' " + args + " >" +
                            out + " 2>" + err + " </dev/null";
    const int raw = std::system(cmd.c_str());
    ProgramRun r;
    // system() returns a wait status, not the exit code, so the code has to be extracted: an exit
    // with 2 is usually stored as 512.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    // The files are deleted only after both have been read, and before rmdir, which removes only
    // an empty directory.
    std::remove(out.c_str());
    std::remove(err.c_str());
    rmdir(dir);
    return r;
}

TEST(CommandLine, TheProgramAnswersWithoutADisplay) {
    const ProgramRun version = run_program("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("corvane ") + CORVANE_VERSION + "\n");
    EXPECT_EQ(version.err, "");

    // The leading -iconic shows that a GLUT option is passed over here too, without GLUT being
    // started for it.
    const ProgramRun help = run_program("-iconic --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, program_help_text());
    EXPECT_EQ(help.err, "");
    int lines = 0;
    // Each newline adds 1, so the total is the number of finished lines.
    for (char ch : help.out) lines += ch == '\n';
    EXPECT_LE(lines, 24) << "the help does not fit a screen";

    const ProgramRun bad = run_program("--rate 44000");
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
    // The expected text comes from the same parser called in this process, so this checks the
    // "corvane: " prefix, the newline and the stream. The wording itself is pinned by the 44000
    // row of LinesRefusedWithTheirProblem.
    EXPECT_EQ(bad.err, "corvane: " + parse({"--rate", "44000"}).error + "\n")
        << "a bad line must be refused before the help screen and the window";
}

}  // namespace
