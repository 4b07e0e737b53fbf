// End to end on a private PipeWire: the advice the program gives on a graph
// it cannot run on, followed as it stands. For each way the program is
// refused or warns (a period of 1024, a rate other than the graph's, the
// rate check's warning, the period changed under it) and each way out the
// advice offers (the drop-in with its restart, or the settings), the test
// runs the program, takes the commands from what it printed, runs them in
// the private PipeWire's directories (`systemctl --user restart ...` as the
// harness's restart of the three processes), starts the program again in the
// same way, and checks that it runs, linked, and passes a signal bit for bit.
#include <cstdio>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

constexpr const char* kRestart = "systemctl --user restart pipewire pipewire-pulse wireplumber";
constexpr const char* kStopped = "corvane: audio stopped: ";

enum class Trouble {
    Refused,        // exits 1 at the start
    RateWarning,    // runs, and the rate check finds the graph's true rate
    PeriodChanged,  // runs, until another client forces a quantum of 1024
};
enum class Way { DropIn, Settings };

struct AdviceCase {
    const char* name;
    bool pinned;  // the graph starts pinned by the 44 100 Hz drop-in, else at PipeWire's defaults
    EnvChanges env;
    std::vector<std::string> args;
    Trouble trouble;
    int rate;  // the rate the advice is for
    Way way;
};

void PrintTo(const AdviceCase& c, std::ostream* os) { *os << c.name; }

// The advice's commands, by the way out they belong to: the indented lines
// after "For good, run" and after "until PipeWire restarts, run".
struct Commands {
    std::vector<std::string> dropIn, settings;
};

Commands commands_of(const std::string& advice) {
    Commands c;
    std::vector<std::string>* current = nullptr;
    for (const std::string& line : lines_of(advice)) {
        if (line.rfind("    ", 0) == 0) {
            if (current) current->push_back(line.substr(4));
        } else if (line.find("For good, run") != std::string::npos) {
            current = &c.dropIn;
        } else if (line.find("ntil PipeWire restarts, run") != std::string::npos) {
            current = &c.settings;
        } else {
            current = nullptr;
        }
    }
    return c;
}

class PipeWireAdvice : public Session, public ::testing::WithParamInterface<AdviceCase> {
protected:
    // The advice the program printed, from its first line to "then start
    // corvane again."; "" when none.
    std::string advice_in(const std::string& err, int rate) {
        const std::string first =
            "corvane: corvane needs PipeWire at " + std::to_string(rate) + " Hz in periods of 2048 frames. ";
        const size_t at = err.find(first);
        const size_t end = err.find("then start corvane again.", at);
        return at == std::string::npos || end == std::string::npos ? "" : err.substr(at, end - at + 25);
    }

    // Runs one command of the advice. The restart is the harness's; every
    // other command runs in a shell as it stands, after a check that it
    // stays inside the private PipeWire's directories.
    void run_command(const std::string& cmd, size_t k) {
        SCOPED_TRACE(cmd);
        if (cmd == kRestart) {
            ASSERT_NO_FATAL_FAILURE(restart_pipewire());
            return;
        }
        const std::string folder = pipewire_dropin_folder();
        const std::regex copy("cp (/[^ ']+/pipewire/corvane-[0-9]+\\.conf) " + folder + "/corvane\\.conf");
        const std::regex setting("pw-metadata -n settings 0 clock\\.force-(rate|quantum) [0-9]+");
        const bool known = cmd == "mkdir -p " + folder || std::regex_match(cmd, copy) || std::regex_match(cmd, setting);
        ASSERT_TRUE(known) << "a command the test does not know to be safe to run";
        ASSERT_TRUE(run_client("advice" + std::to_string(k), {"sh", "-c", cmd}))
            << read_file(log("advice" + std::to_string(k) + ".err"));
    }
};

TEST_P(PipeWireAdvice, FollowedAsItStandsLeadsToARunningProgramThatPassesBitExact) {
    const AdviceCase& c = GetParam();
    rateMessageExpected_ = c.trouble == Trouble::RateWarning;
    ASSERT_NO_FATAL_FAILURE(start_xvfb());
    ASSERT_NO_FATAL_FAILURE(start_pipewire(c.pinned));
    ASSERT_NO_FATAL_FAILURE(start_corvane(c.env, true, c.args));

    // The trouble, and the commands the program gives for the way out.
    std::string advice;
    std::vector<std::string> todo;
    switch (c.trouble) {
    case Trouble::Refused:
        ASSERT_TRUE(corvane_->wait_exit(30)) << "the program runs: " << corvane_stderr();
        EXPECT_TRUE(corvane_->exited_normally() && corvane_->exit_code() == 1) << corvane_->describe_status();
        advice = advice_in(corvane_stderr(), c.rate);
        break;
    case Trouble::RateWarning:
        ASSERT_TRUE(wait_until(
            [&] { return !corvane_->running() || !(advice = advice_in(corvane_stderr(), c.rate)).empty(); }, 20));
        EXPECT_NE(corvane_stderr().find(kRateMessage), std::string::npos);
        corvane_->stop();
        break;
    case Trouble::PeriodChanged: {
        ASSERT_TRUE(wait_frames(5, 30)) << corvane_->describe_status();
        ASSERT_TRUE(run_client("quantum", {"pw-metadata", "-n", "settings", "0", "clock.force-quantum", "1024"}));
        ASSERT_TRUE(wait_until([&] { return corvane_stderr().find(kStopped) != std::string::npos; }, 10));
        // One line, the command for PipeWire in its parentheses.
        const std::string err = corvane_stderr();
        advice = lines_of(err.substr(err.find(kStopped))).front();
        std::smatch m;
        ASSERT_TRUE(std::regex_search(advice, m, std::regex("PipeWire: ([^)]*)\\)"))) << advice;
        todo = {m.str(1)};
        EXPECT_EQ(todo[0], "pw-metadata -n settings 0 clock.force-quantum 2048");
        corvane_->stop();
        break;
    }
    }
    ASSERT_FALSE(advice.empty()) << "no advice for " << c.rate << " Hz: " << corvane_stderr();
    std::printf("---- the advice ----\n%s\n", advice.c_str());
    if (c.trouble != Trouble::PeriodChanged) {
        const Commands cmds = commands_of(advice);
        todo = c.way == Way::DropIn ? cmds.dropIn : cmds.settings;
        if (c.way == Way::DropIn) {
            ASSERT_EQ(todo.size(), 3u) << advice;
            EXPECT_EQ(todo[0], "mkdir -p " + pipewire_dropin_folder());
            EXPECT_EQ(todo[2], kRestart);
        } else {
            EXPECT_EQ(todo,
                      (std::vector<std::string>{"pw-metadata -n settings 0 clock.force-rate " + std::to_string(c.rate),
                                                "pw-metadata -n settings 0 clock.force-quantum 2048"}));
        }
    }
    ASSERT_FALSE(todo.empty()) << advice;
    for (size_t k = 0; k < todo.size(); ++k) ASSERT_NO_FATAL_FAILURE(run_command(todo[k], k));

    // Started again as before: the first run's words kept aside.
    std::rename(log("corvane.err").c_str(), log("corvane-advised.err").c_str());
    rateMessageExpected_ = false;
    ASSERT_NO_FATAL_FAILURE(start_corvane(c.env, true, c.args));
    ASSERT_TRUE(wait_frames(10, 40)) << "the program does not run: " << corvane_->describe_status() << ": "
                                     << corvane_stderr();
    EXPECT_TRUE(wait_program_links("Null Source:capture_MONO", "Null Sink:playback_MONO", 30));
    ASSERT_NO_FATAL_FAILURE(expect_pipewire_passes_bit_exact("the advised graph", c.rate));
    if (c.trouble == Trouble::RateWarning) {
        EXPECT_TRUE(let_rate_check_judge()) << corvane_->describe_status();
    }
    EXPECT_TRUE(corvane_->running()) << corvane_->describe_status();
    EXPECT_EQ(corvane_stderr().find("corvane needs PipeWire"), std::string::npos) << corvane_stderr();
}

const EnvChanges kNone;
const EnvChanges kQuantum44k{{"PIPEWIRE_QUANTUM", "2048/44100"}};
const std::vector<std::string> kNoArgs;
const std::vector<std::string> kRate44k{"--rate", "44100"};
const std::vector<std::string> kRate48k{"--rate", "48000"};
const std::vector<std::string> kRate96k{"--rate", "96000"};

INSTANTIATE_TEST_SUITE_P(
    Graphs, PipeWireAdvice,
    ::testing::Values(
        // pw-jack corvane on PipeWire's defaults: 48 kHz followed, 1024 refused.
        AdviceCase{"Period1024DropIn", false, kNone, kNoArgs, Trouble::Refused, 48000, Way::DropIn},
        AdviceCase{"Period1024Settings", false, kNone, kNoArgs, Trouble::Refused, 48000, Way::Settings},
        // --rate 44100 on the 48 kHz graph.
        AdviceCase{"Rate44100On48kDropIn", false, kNone, kRate44k, Trouble::Refused, 44100, Way::DropIn},
        AdviceCase{"Rate44100On48kSettings", false, kNone, kRate44k, Trouble::Refused, 44100, Way::Settings},
        // --rate 48000 on a graph the 44 100 Hz drop-in pins: the new drop-in replaces it.
        AdviceCase{"Rate48000On44kDropIn", true, kNone, kRate48k, Trouble::Refused, 48000, Way::DropIn},
        AdviceCase{"Rate48000On44kSettings", true, kNone, kRate48k, Trouble::Refused, 48000, Way::Settings},
        // A rate no drop-in is shipped for: the settings alone.
        AdviceCase{"Rate96000Settings", false, kNone, kRate96k, Trouble::Refused, 96000, Way::Settings},
        // PIPEWIRE_QUANTUM=2048/44100 on the 48 kHz graph: the rate check's warning.
        AdviceCase{"RateWarningDropIn", false, kQuantum44k, kNoArgs, Trouble::RateWarning, 44100, Way::DropIn},
        AdviceCase{"RateWarningSettings", false, kQuantum44k, kNoArgs, Trouble::RateWarning, 44100, Way::Settings},
        // Another client forces a quantum of 1024 under the running program.
        AdviceCase{"PeriodChangedSettings", true, kNone, kNoArgs, Trouble::PeriodChanged, 44100, Way::Settings}),
    [](const ::testing::TestParamInfo<AdviceCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace e2e
