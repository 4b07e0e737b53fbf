// The reason the program cannot start, shown in its own window in place of
// the picture before it ends, for a user who never sees standard error (a
// start from the desktop's menu).
#pragma once

#include <string>

// Shows the message in the window, in place of the picture, until a key or
// mouse button is pressed, the window is closed or kNoticeSeconds have
// passed, then ends the program with `status`. The caller has printed it on
// standard error already. Main thread, after the window is created and
// before the main loop has run.
inline constexpr int kNoticeSeconds = 6;
[[noreturn]] void notice_failure_exit(const std::string& message, int status);
