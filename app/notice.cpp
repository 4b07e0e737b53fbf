// The start-up failure screen: the reason the program cannot start, in the
// window in place of the picture, with callbacks of its own.
#include "app/notice.h"

#include <GL/freeglut.h>

#include <cstdlib>

#include "view/notice.h"

namespace {

// A capital letter's height, the line spacing and the characters per line
// (800 pixels hold about 75).
constexpr float kTextPixels = 15.0f;
constexpr float kLinePixels = 24.0f;
constexpr size_t kWrap = 70;

// The screen's lines and the status it ends with: GLUT's callbacks take no
// user pointer, and this screen ends the process.
std::vector<std::string> g_failure;
int g_status = 1;

void failure_display() {
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLineWidth(1.5f);
    glColor3f(1.0f, 0.5f, 0.5f);
    notice_draw_lines(g_failure, kNoticeMargin, kTextPixels, kLinePixels);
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
    g_failure = notice_wrap(message, kWrap);
    g_failure.push_back("");
    g_failure.push_back("(press a key to close)");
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
