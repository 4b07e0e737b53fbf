// Messages in the program's own window, for a user who never sees standard
// error (a start from the desktop's menu): the line of a stopped audio stream
// over the picture, and the reason the program cannot start, shown in place
// of the picture before it ends.
#pragma once

#include <string>
#include <vector>

// The text broken at spaces into lines of at most `width` characters (a
// longer word stands alone on its line). Line breaks in the text are kept;
// empty lines are dropped.
std::vector<std::string> notice_wrap(const std::string& text, size_t width);

// Draws the line of a stopped stream (audio_watch.h), if any, at the top of
// the window over the frame drawn so far. Main thread, inside a display frame.
void notice_draw_stopped();

// Shows the message in the window, in place of the picture, until a key or
// mouse button is pressed, the window is closed or kNoticeSeconds have
// passed, then ends the program with `status`. The caller has printed it on
// standard error already. Main thread, after the window is created and
// before the main loop has run.
inline constexpr int kNoticeSeconds = 6;
[[noreturn]] void notice_failure_exit(const std::string& message, int status);
