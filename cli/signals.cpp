// The handler sees only a fixed buffer and flags, and calls only
// async-signal-safe functions (unlink, write, raise).
#include "cli/signals.h"

#include <unistd.h>

#include <cstring>

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

char g_tempPath[kMaxTempFiles][kMaxTempPath];
volatile sig_atomic_t g_tempArmed[kMaxTempFiles] = {};
volatile sig_atomic_t g_progressVisible = 0;

extern "C" void clean_up_and_die(int sig) {
    for (int i = 0; i < kMaxTempFiles; ++i)
        if (g_tempArmed[i]) ::unlink(g_tempPath[i]);
    if (g_progressVisible) {
        static const char kClear[] = "\r\033[K";
        (void)!::write(STDERR_FILENO, kClear, sizeof kClear - 1);
    }
    // SA_RESETHAND has put back the default action: once this handler
    // returns, the re-raised signal ends the process as it would have.
    ::raise(sig);
}

}  // namespace

void install_signal_cleanup() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction sa {};
    sa.sa_handler = clean_up_and_die;
    sa.sa_flags = SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (int s : kSignals) sigaddset(&sa.sa_mask, s);
    for (int s : kSignals) {
        struct sigaction old {};
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(s, &sa, nullptr);
    }
}

int set_signal_temp_file(const char* path) {
    const size_t n = std::strlen(path);
    if (n >= kMaxTempPath) return -1;
    for (int i = 0; i < kMaxTempFiles; ++i) {
        if (g_tempArmed[i]) continue;
        std::memcpy(g_tempPath[i], path, n + 1);
        g_tempArmed[i] = 1;
        return i;
    }
    return -1;
}

void clear_signal_temp_file(int slot) {
    if (slot >= 0 && slot < kMaxTempFiles) g_tempArmed[slot] = 0;
}

void set_progress_visible(bool visible) { g_progressVisible = visible ? 1 : 0; }

SignalsBlocked::SignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kSignals) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, &old_);
}

SignalsBlocked::~SignalsBlocked() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
