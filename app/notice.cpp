// The start-up failure screen: the reason the program cannot start, in the
// window in place of the picture, with callbacks of its own.
#include "app/notice.h"

#include <GL/freeglut.h>

#include <algorithm>
#include <cstdlib>

#include "view/notice.h"

namespace {

// A capital letter's height, shrunk down to the smallest for a window too
// small to hold the message; lines 1.6 heights apart; the room a character
// takes, at most, per pixel of height (800 pixels hold about 70 at 15).
constexpr float kTextPixels = 15.0f;
constexpr float kSmallestTextPixels = 8.0f;
constexpr float kLineSpacing = 1.6f;
constexpr float kCharWidthPerHeight = 0.75f;

// The screen's message and the status it ends with: GLUT's callbacks take
// no user pointer, and this screen ends the process.
std::string g_failure;
int g_status = 1;

// The message wrapped to the window as it is now, in the largest text size
// up to kTextPixels whose lines all fit its width and height.
std::vector<std::string> fitted_lines(int w, int h, float& textPixels) {
    std::vector<std::string> lines;
    for (textPixels = kTextPixels;; textPixels -= 1.0f) {
        const float room = static_cast<float>(w) - 2.0f * kNoticeMargin;
        const size_t chars = static_cast<size_t>(std::max(12.0f, room / (kCharWidthPerHeight * textPixels)));
        lines = notice_wrap(g_failure, chars);
        lines.push_back("");
        lines.push_back("(press a key to close)");
        const float height = static_cast<float>(lines.size()) * kLineSpacing * textPixels;
        // A word longer than a line (a file's path) stands alone on its
        // line: smaller text gives it room too.
        bool narrow = true;
        for (const std::string& line : lines) narrow = narrow && line.size() <= chars;
        if ((narrow && height <= static_cast<float>(h) - 2.0f * kNoticeMargin) || textPixels <= kSmallestTextPixels)
            return lines;
    }
}

void failure_display() {
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLineWidth(1.5f);
    glColor3f(1.0f, 0.5f, 0.5f);
    float textPixels = kTextPixels;
    const std::vector<std::string> lines =
        fitted_lines(glutGet(GLUT_WINDOW_WIDTH), glutGet(GLUT_WINDOW_HEIGHT), textPixels);
    notice_draw_lines(lines, kNoticeMargin, textPixels, kLineSpacing * textPixels);
    glutSwapBuffers();
}

[[noreturn]] void failure_end(int status) { std::exit(status); }

void failure_key(unsigned char, int, int) { failure_end(g_status); }
void failure_special(int, int, int) { failure_end(g_status); }
void failure_mouse(int, int state, int, int) {
    if (state == GLUT_DOWN) failure_end(g_status);
}
void failure_timer(int) { failure_end(g_status); }
void failure_reshape(int w, int h) { glViewport(0, 0, w, h); }

}  // namespace

void notice_failure_exit(const std::string& message, int status) {
    g_failure = message;
    g_status = status;
    glutIdleFunc(nullptr);
    glutDisplayFunc(failure_display);
    glutReshapeFunc(failure_reshape);
    glutKeyboardFunc(failure_key);
    glutSpecialFunc(failure_special);
    glutMouseFunc(failure_mouse);
    glutTimerFunc(kNoticeSeconds * 1000, failure_timer, 0);
    glutMainLoop();
    // The window was closed.
    std::exit(status);
}
