// Guards corvane-analyse's failures, end to end: each error a user can hit
// (a missing, unreadable or non-audio file, a rate or channel count the model
// does not take, a bad command line, -o naming the input or an impossible
// place, a folder where the temporary file cannot be made) gives one line on
// standard error naming the file and the cause and
// its exit status (1 for a file, 2 for the command line), and leaves no
// output file and no temporary file, and an existing OUT.csv as it was; an
// interrupted run (SIGTERM, SIGINT, SIGQUIT) dies by the signal leaving the same; -o
// replaces an existing file only once the run has succeeded, keeping its
// mode.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/cli/cli_harness.h"

namespace {

using namespace cli_test;

constexpr const char* kOld = "an earlier result\n";

// What a case puts in its folder before the run; returns the arguments.
using Setup = std::function<std::vector<std::string>(const TempDir&)>;

struct ErrorCase {
    const char* name;
    Setup setup;
    int status;
    std::vector<std::string> says;  // parts of the one line, {dir} replaced by the folder
    bool asNobody = false;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

void mono_wav(const std::string& path, int rate = 44100, int channels = 1) {
    write_sound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, test_signal(rate, channels, 0.2, 0));
}

// A good input and an existing OUT.csv holding kOld, plus the options.
Setup with_input(std::vector<std::string> options) {
    return [options](const TempDir& d) {
        mono_wav(d / "in.wav");
        write_text(d / "out.csv", kOld);
        std::vector<std::string> args = options;
        args.insert(args.end(), {"-o", d / "out.csv", d / "in.wav"});
        return args;
    };
}

class Failure : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(Failure, OneLineAnExitStatusAndNothingWritten) {
    const ErrorCase& t = GetParam();
    TempDir dir;
    const std::vector<std::string> args = t.setup(dir);
    const std::vector<std::string> before = dir.list();
    const std::string old = read_text(dir / "out.csv");
    RunOptions opt;
    opt.asNobody = t.asNobody;
    const Result run = run_program(args, opt);

    EXPECT_EQ(run.status, t.status);
    EXPECT_EQ(run.out, "");
    ASSERT_FALSE(run.err.empty());
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;  // one line
    EXPECT_EQ(run.err.rfind("corvane-analyse: ", 0), 0u) << run.err;
    for (std::string part : t.says) {
        const size_t at = part.find("{dir}");
        if (at != std::string::npos) part.replace(at, 5, dir.path());
        EXPECT_NE(run.err.find(part), std::string::npos) << "want \"" << part << "\" in " << run.err;
    }
    EXPECT_EQ(dir.list(), before);  // no output, no temporary file
    EXPECT_EQ(read_text(dir / "out.csv"), old);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Failure,
    ::testing::Values(
        ErrorCase{"missing_file",
                  [](const TempDir& d) {
                      return std::vector<std::string>{"-o", d / "out.csv", d / "gone.wav"};
                  },
                  1,
                  {"{dir}/gone.wav: No such file or directory"}},
        ErrorCase{"a_folder",
                  [](const TempDir& d) {
                      ::mkdir((d / "songs.wav").c_str(), 0755);
                      return std::vector<std::string>{"-o", d / "out.csv", d / "songs.wav"};
                  },
                  1,
                  {"{dir}/songs.wav: Is a directory"}},
        // Root reads any file: the run drops to user nobody, in a folder it may
        // enter, so that only the file's own mode refuses it. The program is
        // started from a descriptor opened before the drop, wherever it lies.
        ErrorCase{"unreadable_file",
                  [](const TempDir& d) {
                      ::chmod(d.path().c_str(), 0755);
                      mono_wav(d / "locked.wav");
                      ::chmod((d / "locked.wav").c_str(), 0);
                      return std::vector<std::string>{d / "locked.wav"};
                  },
                  1,
                  {"{dir}/locked.wav: Permission denied"},
                  true},
        ErrorCase{"not_audio",
                  [](const TempDir& d) {
                      write_text(d / "notes.wav", "These are notes, not sound.\n");
                      return std::vector<std::string>{"-o", d / "out.csv", d / "notes.wav"};
                  },
                  1,
                  {"{dir}/notes.wav: Format not recognised."}},
        ErrorCase{"rate_44000",
                  [](const TempDir& d) {
                      mono_wav(d / "odd.wav", 44000);
                      write_text(d / "out.csv", kOld);
                      return std::vector<std::string>{"-o", d / "out.csv", d / "odd.wav"};
                  },
                  1,
                  {"{dir}/odd.wav: sampling rate 44000 Hz is not supported; supported rates (Hz): 96000, 88200, 64000, "
                   "48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000"}},
        ErrorCase{"three_channels",
                  [](const TempDir& d) {
                      mono_wav(d / "surround.wav", 48000, 3);
                      write_text(d / "out.csv", kOld);
                      return std::vector<std::string>{"-o", d / "out.csv", d / "surround.wav"};
                  },
                  1,
                  {"{dir}/surround.wav: 3 channels; the model analyses 1 or 2"}},
        ErrorCase{"output_is_the_input",
                  [](const TempDir& d) {
                      mono_wav(d / "in.wav");
                      return std::vector<std::string>{"-o", d / "in.wav", d / "in.wav"};
                  },
                  1,
                  {"{dir}/in.wav: is the input file"}},
        ErrorCase{"output_in_a_missing_folder",
                  [](const TempDir& d) {
                      mono_wav(d / "in.wav");
                      return std::vector<std::string>{"-o", d / "no/out.csv", d / "in.wav"};
                  },
                  1,
                  {"{dir}/no/out.csv: No such file or directory"}},
        // The temporary file beside OUT.csv cannot be made: the message names
        // the folder, not only OUT.csv, which is writable itself.
        ErrorCase{"output_folder_not_writable",
                  [](const TempDir& d) {
                      ::chmod(d.path().c_str(), 0755);
                      mono_wav(d / "in.wav");
                      ::mkdir((d / "locked").c_str(), 0755);
                      write_text(d / "locked/out.csv", kOld);
                      ::chmod((d / "locked/out.csv").c_str(), 0666);
                      ::chmod((d / "locked").c_str(), 0555);
                      return std::vector<std::string>{"-o", d / "locked/out.csv", d / "in.wav"};
                  },
                  1,
                  {"{dir}/locked/out.csv: cannot create a temporary file in ",
                   "/locked (the output is written there first): Permission denied"},
                  true},
        ErrorCase{"output_is_a_folder",
                  [](const TempDir& d) {
                      mono_wav(d / "in.wav");
                      ::mkdir((d / "out").c_str(), 0755);
                      return std::vector<std::string>{"-o", d / "out", d / "in.wav"};
                  },
                  1,
                  {"{dir}/out: Is a directory"}},
        ErrorCase{"unknown_option",
                  with_input({"--frobnicate"}),
                  2,
                  {"unknown option '--frobnicate'", "usage: corvane-analyse"}},
        ErrorCase{"unknown_short_option", with_input({"-x"}), 2, {"unknown option '-x'"}},
        ErrorCase{"hop_zero", with_input({"--hop", "0"}), 2, {"--hop '0'", "1 to 2048"}},
        ErrorCase{"hop_too_long", with_input({"--hop=2049"}), 2, {"--hop '2049'", "1 to 2048"}},
        ErrorCase{"hop_not_a_number", with_input({"--hop", "1k"}), 2, {"--hop '1k'", "1 to 2048"}},
        ErrorCase{"unknown_window",
                  with_input({"--window", "kaiser"}),
                  2,
                  {"--window 'kaiser'", "hann, hamming, blackman or rectangular"}},
        ErrorCase{"bands_at_an_unknown_rate",
                  [](const TempDir&) {
                      return std::vector<std::string>{"--bands", "44000"};
                  },
                  2,
                  {"--bands 44000: sampling rate 44000 Hz is not supported; supported rates (Hz): 96000"}},
        ErrorCase{"hop_without_value",
                  [](const TempDir& d) {
                      mono_wav(d / "in.wav");
                      return std::vector<std::string>{d / "in.wav", "--hop"};
                  },
                  2,
                  {"--hop needs a value"}},
        ErrorCase{"no_file",
                  [](const TempDir&) {
                      return std::vector<std::string>{"--hop", "512"};
                  },
                  2,
                  {"no FILE given", "usage: corvane-analyse"}},
        ErrorCase{"two_files",
                  [](const TempDir& d) {
                      mono_wav(d / "a.wav");
                      mono_wav(d / "b.wav");
                      return std::vector<std::string>{"-o", d / "out.csv", d / "a.wav", d / "b.wav"};
                  },
                  2,
                  {"one FILE at a time"}}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// A run long enough to be caught while writing: 3 s of stereo at hop 1, some
// 260 000 rows.
class Interrupted : public ::testing::TestWithParam<int> {};

TEST_P(Interrupted, DiesByTheSignalAndLeavesNoFile) {
    const int sig = GetParam();
    TempDir dir;
    write_sound(dir / "long.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, test_signal(44100, 2, 3.0, 4410));
    write_text(dir / "out.csv", kOld);
    const std::vector<std::string> before = dir.list();
    bool sawTemp = false;
    RunOptions opt;
    opt.whileRunning = [&](pid_t pid) {
        // Wait until the temporary file beside out.csv has data in it.
        for (int i = 0; i < 2000 && !sawTemp; ++i) {
            for (const std::string& name : dir.list()) {
                struct stat st {};
                if (name.rfind(".out.csv.", 0) == 0 && ::stat((dir / name).c_str(), &st) == 0 && st.st_size > 0)
                    sawTemp = true;
            }
            if (!sawTemp) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::kill(pid, sig);
    };
    const Result run = run_program({"--hop", "1", "-o", dir / "out.csv", dir / "long.wav"}, opt);
    EXPECT_TRUE(sawTemp);
    EXPECT_EQ(run.signal, sig) << "status " << run.status << ": " << run.err;
    EXPECT_EQ(dir.list(), before);
    EXPECT_EQ(read_text(dir / "out.csv"), kOld);
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted, ::testing::Values(SIGTERM, SIGINT, SIGQUIT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

TEST(Replace, AnExistingOutputIsReplacedOnSuccessKeepingItsMode) {
    TempDir dir;
    mono_wav(dir / "in.wav");
    write_text(dir / "old.csv", kOld);
    ::chmod((dir / "old.csv").c_str(), 0600);
    const Result toStdout = run_program({dir / "in.wav"});
    ASSERT_EQ(toStdout.status, 0) << toStdout.err;
    for (const char* name : {"old.csv", "new.csv"}) {
        const Result toFile = run_program({"-o", dir / name, dir / "in.wav"});
        ASSERT_EQ(toFile.status, 0) << toFile.err;
        EXPECT_EQ(read_text(dir / name), toStdout.out) << name;
    }
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"in.wav", "new.csv", "old.csv"}));
    // The replaced file keeps its mode; a new one gets the run's umask (022),
    // not mkstemp's 0600.
    struct stat st {};
    ASSERT_EQ(::stat((dir / "old.csv").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((dir / "new.csv").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

}  // namespace
