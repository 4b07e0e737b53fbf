// What a signal that ends corvane-analyse cleans up first: the temporary
// output files and the progress line. The handler removes the one, clears the
// other, and lets the process die by the signal (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT: Ctrl-\ as well as Ctrl-C).
#pragma once

#include <signal.h>

// Installs the handler for the four signals, once; a signal the process
// inherited as ignored (nohup, background jobs) stays ignored.
void install_signal_cleanup();

// The temporary files the handler removes, up to kMaxTempFiles at once (the
// CSV and the summary): each set right after the file is made, cleared right
// before it is renamed or removed, both with the signals blocked
// (SignalsBlocked). path must be shorter than kMaxTempPath. set returns the
// slot that clear takes, -1 when all are taken (the file is then not
// removed by a signal).
constexpr int kMaxTempPath = 4096;
constexpr int kMaxTempFiles = 2;
int set_signal_temp_file(const char* path);
void clear_signal_temp_file(int slot);

// Whether a progress line is on the terminal, for the handler to clear.
void set_progress_visible(bool visible);

// Blocks the four signals for one scope.
class SignalsBlocked {
public:
    SignalsBlocked();
    ~SignalsBlocked();
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t old_;
};
