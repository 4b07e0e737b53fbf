// Text in the program's own window, for a user who never sees standard error
// (a start from the desktop's menu): wrapping, lines in window pixels, and
// the running view's notice over the picture.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Left and top margin of notice text, window pixels.
inline constexpr float kNoticeMargin = 12.0f;

// The text broken at spaces into lines of at most `width` characters (a
// longer word stands alone on its line). Line breaks in the text are kept;
// empty lines are dropped.
std::vector<std::string> notice_wrap(const std::string& text, size_t width);

// Lines from the top left corner of the window, `top` pixels down, in the
// current colour, with capitals textPixels high and lineStep pixels apart.
// Leaves the matrices as it found them.
void notice_draw_lines(const std::vector<std::string>& lines, float top, float textPixels, float lineStep);

// A notice laid out to fit the readout's place: wrapped for a room `room`
// pixels wide at the largest text height from 12 down to 8 pixels, in steps
// of half a pixel, whose lines (17/12 of the height apart) take no more than
// the readout's four lines at 12 pixels (68 pixels); at 8 pixels however
// many lines it takes.
struct NoticeLayout {
    std::vector<std::string> lines;
    float textPixels = 12.0f;
    float lineStep = 17.0f;
};
NoticeLayout notice_fit(const std::string& text, float room);

// Draws the running view's notice (a stopped stream's line, the session's
// notices; nothing when empty) at the top left of the window, in the
// readout's place (the frame leaves the readout out then), wrapped to the
// left of the legend. Main thread, inside a display frame.
void notice_draw(const std::string& text);
