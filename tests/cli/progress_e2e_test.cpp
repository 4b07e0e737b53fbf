// Guards corvane-analyse's progress line: on a terminal (a pseudo-terminal
// here), for a file longer than a few seconds, "corvane-analyse: FILE: N% at
// Mx real time" rewritten in place with rising percentages and cleared at the
// end, on standard error only; none for a short file, none when standard
// error is a pipe.
#include <gtest/gtest.h>

#include <pty.h>

#include <cerrno>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "tests/cli/cli_harness.h"

namespace {

using namespace cli_test;

constexpr const char* kClear = "\r\033[K";

// Runs the program with standard error on a pseudo-terminal (pty true) or a
// pipe, and standard output to outPath. Returns the exit status and all that
// standard error received.
std::pair<int, std::string> run_with_stderr(bool pty, const std::vector<std::string>& args,
                                            const std::string& outPath) {
    std::vector<char*> argv{const_cast<char*>(kProgram)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int readEnd = -1;
    pid_t pid;
    if (pty) {
        pid = ::forkpty(&readEnd, nullptr, nullptr, nullptr);
    } else {
        int p[2];
        if (::pipe(p) != 0) return {-1, ""};
        pid = ::fork();
        if (pid == 0) {
            ::dup2(p[1], STDERR_FILENO);
            ::close(p[0]);
            ::close(p[1]);
        } else {
            ::close(p[1]);
            readEnd = p[0];
        }
    }
    if (pid == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, STDOUT_FILENO);
        ::execv(kProgram, argv.data());
        ::_exit(127);
    }
    std::string err;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(readEnd, buf, sizeof buf);
        if (n > 0)
            err.append(buf, static_cast<size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;  // end of the pipe, or EIO once the terminal's last user has gone
    }
    ::close(readEnd);
    int ws = 0;
    ::waitpid(pid, &ws, 0);
    return {WIFEXITED(ws) ? WEXITSTATUS(ws) : -1, err};
}

TEST(Progress, OnATerminalForALongFile) {
    TempDir dir;
    const std::string input = dir / "long.wav";
    // 8 s at hop 8: 44 100 model calls, about a second, a few updates.
    write_sound(input, SF_FORMAT_WAV | SF_FORMAT_PCM_16, test_signal(44100, 1, 8.0, 0));
    const auto [status, err] = run_with_stderr(true, {"--hop", "8", input}, dir / "out.csv");
    ASSERT_EQ(status, 0) << err;
    ASSERT_GE(err.size(), 2 * std::strlen(kClear)) << err;
    // Every update starts by erasing the line; the last erase ends the run.
    EXPECT_EQ(err.rfind(kClear), err.size() - std::strlen(kClear));
    const std::regex line("corvane-analyse: " + input + ": ([0-9]+)% at ([0-9]+)x real time");
    int updates = 0, last = -1;
    size_t at = 0;
    while ((at = err.find(kClear, at)) != std::string::npos) {
        at += std::strlen(kClear);
        const size_t next = err.find(kClear, at);
        const std::string text = err.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (text.empty()) continue;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(text, m, line)) << text;
        const int percent = std::stoi(m[1]);
        EXPECT_GE(percent, last);
        EXPECT_LE(percent, 100);
        EXPECT_GT(std::stoi(m[2]), 0);
        last = percent;
        ++updates;
    }
    EXPECT_GE(updates, 1);
    // The CSV itself is untouched by it.
    const std::string csv = read_text(dir / "out.csv");
    EXPECT_EQ(csv.find('\r'), std::string::npos);
    EXPECT_EQ(csv.find("real time"), std::string::npos);
}

TEST(Progress, NoneForAShortFileOrOnAPipe) {
    TempDir dir;
    const std::string shortFile = dir / "short.wav", longFile = dir / "long.wav";
    write_sound(shortFile, SF_FORMAT_WAV | SF_FORMAT_PCM_16, test_signal(44100, 1, 4.0, 0));
    write_sound(longFile, SF_FORMAT_WAV | SF_FORMAT_PCM_16, test_signal(44100, 1, 8.0, 0));
    // Both runs last well over the first update's 0.2 s.
    const auto [shortStatus, shortErr] = run_with_stderr(true, {"--hop", "8", shortFile}, dir / "a.csv");
    EXPECT_EQ(shortStatus, 0);
    EXPECT_EQ(shortErr, "");
    const auto [pipeStatus, pipeErr] = run_with_stderr(false, {"--hop", "16", longFile}, dir / "b.csv");
    EXPECT_EQ(pipeStatus, 0);
    EXPECT_EQ(pipeErr, "");
}

}  // namespace
