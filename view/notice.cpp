// Text in the window in window pixels, drawn with GLUT's stroke font over
// whatever the frame holds: the running view's notice and the lines of the
// start-up failure screen.
#include "view/notice.h"

#include <GL/freeglut.h>

#include <algorithm>
#include <sstream>

namespace {

constexpr float kStrokeHeight = 119.05f;  // GLUT_STROKE_ROMAN's height above the base line
// The running view's notice, in the readout's place at the top left: wrapped
// to the left of the legend (which starts at about 0.77 of the width), each
// character at most 0.75 of the text's height wide.
constexpr float kNoticeTextPixels = 12.0f;
constexpr float kNoticeLinePixels = 17.0f;
constexpr float kNoticeRoom = 0.76f;
// A longer notice is drawn smaller so that it keeps to the readout's four
// lines, down to this height.
constexpr int kNoticeLines = 4;
constexpr float kNoticeSmallestPixels = 8.0f;
constexpr float kCharWidthPerHeight = 0.75f;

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

void notice_draw_lines(const std::vector<std::string>& lines, float top, float textPixels, float lineStep) {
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
        glTranslatef(kNoticeMargin, y, 0.0f);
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

NoticeLayout notice_fit(const std::string& text, float room) {
    const float height = kNoticeLines * kNoticeLinePixels;
    NoticeLayout layout;
    for (float size = kNoticeTextPixels; size >= kNoticeSmallestPixels; size -= 0.5f) {
        const size_t chars = static_cast<size_t>(std::max(20.0f, room / (kCharWidthPerHeight * size)));
        layout.lines = notice_wrap(text, chars);
        layout.textPixels = size;
        layout.lineStep = size * kNoticeLinePixels / kNoticeTextPixels;
        if (static_cast<float>(layout.lines.size()) * layout.lineStep <= height) break;
    }
    return layout;
}

void notice_draw(const std::string& text) {
    if (text.empty()) return;
    glLineWidth(1.5f);
    glColor3f(1.0f, 0.5f, 0.5f);
    const float room = kNoticeRoom * static_cast<float>(glutGet(GLUT_WINDOW_WIDTH)) - kNoticeMargin;
    const NoticeLayout layout = notice_fit(text, room);
    notice_draw_lines(layout.lines, kNoticeMargin, layout.textPixels, layout.lineStep);
}
