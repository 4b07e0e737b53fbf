// Text in the window in window pixels, drawn with GLUT's stroke font over
// whatever the frame holds, and the start-up failure screen's own callbacks.
#include "app/notice.h"

#include <GL/freeglut.h>

#include <cstdlib>
#include <sstream>

#include "app/audio_watch.h"

namespace {

constexpr float kStrokeHeight = 119.05f;  // GLUT_STROKE_ROMAN's height above the base line
// The start-up failure screen's text; a capital letter's height, the line
// spacing and the characters per line (800 pixels hold about 75).
constexpr float kTextPixels = 15.0f;
constexpr float kLinePixels = 24.0f;
constexpr size_t kWrap = 70;
// The running view's notice: smaller, so that its two lines stay above the
// band readout at the top left.
constexpr float kNoticeTextPixels = 12.0f;
constexpr float kNoticeLinePixels = 17.0f;
constexpr size_t kNoticeWrap = 88;
constexpr float kMargin = 12.0f;

std::vector<std::string> g_failure;  // the start-up failure screen's lines

// Lines from the top left corner of the window, in the current colour, with
// capitals textPixels high and lineStep pixels apart.
void draw_lines(const std::vector<std::string>& lines, float top, float textPixels, float lineStep) {
    const int w = glutGet(GLUT_WINDOW_WIDTH), h = glutGet(GLUT_WINDOW_HEIGHT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, w, 0, h, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    const float scale = textPixels / kStrokeHeight;
    float y = static_cast<float>(h) - top - textPixels;
    for (const std::string& line : lines) {
        glPushMatrix();
        glTranslatef(kMargin, y, 0.0f);
        glScalef(scale, scale, scale);
        glutStrokeString(GLUT_STROKE_ROMAN, reinterpret_cast<const unsigned char*>(line.c_str()));
        glPopMatrix();
        y -= lineStep;
    }
    glEnable(GL_DEPTH_TEST);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

void failure_display() {
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLineWidth(1.5f);
    glColor3f(1.0f, 0.5f, 0.5f);
    draw_lines(g_failure, kMargin, kTextPixels, kLinePixels);
    glutSwapBuffers();
}

[[noreturn]] void failure_end(int status) { std::exit(status); }

int g_status = 1;
void failure_key(unsigned char, int, int) { failure_end(g_status); }
void failure_special(int, int, int) { failure_end(g_status); }
void failure_mouse(int, int state, int, int) {
    if (state == GLUT_DOWN) failure_end(g_status);
}
void failure_timer(int) { failure_end(g_status); }
void failure_reshape(int w, int h) { glViewport(0, 0, w, h); }

}  // namespace

std::vector<std::string> notice_wrap(const std::string& text, size_t width) {
    std::vector<std::string> out;
    std::istringstream paragraphs(text);
    std::string paragraph;
    while (std::getline(paragraphs, paragraph)) {
        std::istringstream words(paragraph);
        std::string word, line;
        while (words >> word) {
            if (!line.empty() && line.size() + 1 + word.size() > width) {
                out.push_back(line);
                line.clear();
            }
            line += (line.empty() ? "" : " ") + word;
        }
        if (!line.empty()) out.push_back(line);
    }
    return out;
}

void notice_draw_stopped() {
    const std::string& text = audio_stopped_text();
    if (text.empty()) return;
    glLineWidth(1.5f);
    glColor3f(1.0f, 0.5f, 0.5f);
    draw_lines(notice_wrap(text, kNoticeWrap), kMargin, kNoticeTextPixels, kNoticeLinePixels);
}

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
