// The progress line on standard error: "corvane-analyse: NAME: 42% at 310x
// real time", rewritten in place at most every 0.2 s and cleared at the end.
// Shown only when standard error is a terminal and the file is longer than
// kProgressMinSeconds; the first line appears 0.2 s into the run, so a quick
// run shows none.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

constexpr double kProgressMinSeconds = 5.0;

class Progress {
public:
    using Clock = std::chrono::steady_clock;

    // name: the file as the user wrote it; frames: its length per channel
    // (unknown (-1) or 0: no progress line); rate: its sampling rate. When
    // enabled, installs the signal cleanup, so that an interrupt clears the
    // line.
    Progress(const std::string& name, int64_t frames, int rate);
    ~Progress();  // clears the line if one is shown
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Whether a line will be shown at all.
    bool enabled() const { return enabled_; }
    // `done` frames of the file have been read.
    void update(int64_t done);
    // Removes the line (before an error message, and at the end).
    void clear();

private:
    std::string name_;
    int64_t frames_;
    int rate_;
    bool enabled_;
    bool shown_ = false;
    Clock::time_point start_;
    Clock::time_point next_;
};
