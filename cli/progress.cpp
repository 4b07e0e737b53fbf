// Progress on a terminal: carriage return, erase to the end of line, the text.
#include "cli/progress.h"

#include <unistd.h>

#include <cstdio>

#include "cli/signals.h"

namespace {

constexpr auto kInterval = std::chrono::milliseconds(200);
constexpr char kClearLine[] = "\r\033[K";

}  // namespace

// Testing rate > 0 first keeps the division from zero. The limit is strict, so 220500 frames at
// 44100 Hz, exactly 5 s, get no line.
Progress::Progress(const std::string& name, int64_t frames, int rate)
    : name_(name),
      frames_(frames),
      rate_(rate),
      enabled_(rate > 0 && frames > 0 && static_cast<double>(frames) / rate > kProgressMinSeconds &&
               ::isatty(STDERR_FILENO) == 1),
      start_(Clock::now()),
      next_(start_ + kInterval) {
    if (enabled_) install_signal_cleanup();
}

Progress::~Progress() { clear(); }

void Progress::update(int64_t done) {
    if (!enabled_) return;
    const Clock::time_point now = Clock::now();
    if (now < next_) return;
    // Counted from now, not from the old deadline, so a slow read brings no burst of updates. From
    // here on wall is at least 0.2 s, so dividing by it is sound.
    next_ = now + kInterval;
    const double wall = std::chrono::duration<double>(now - start_).count();
    const double audio = static_cast<double>(done) / rate_;
    const int percent = static_cast<int>(100 * done / frames_);
    std::fprintf(stderr, "%scorvane-analyse: %s: %d%% at %.0fx real time", kClearLine, name_.c_str(),
                 percent > 100 ? 100 : percent, audio / wall);
    std::fflush(stderr);
    shown_ = true;
    set_progress_visible(true);
}

void Progress::clear() {
    if (!shown_) return;
    std::fputs(kClearLine, stderr);
    std::fflush(stderr);
    shown_ = false;
    // Lowered only after the erase: a signal in between just clears the line a second time.
    set_progress_visible(false);
}
