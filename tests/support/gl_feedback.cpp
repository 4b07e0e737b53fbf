// Capture of the line strips a piece of drawing code emits, through GL's
// feedback mode; owns one feedback buffer reused by every capture.
#include "tests/support/gl_feedback.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

namespace testsupport {
namespace {

constexpr size_t kVertexFloats = 7;  // GL_3D_COLOR: x y z r g b a

FbVertex vertexAt(const float* p) { return FbVertex{p[0], p[1], p[2], p[3], p[4], p[5], p[6]}; }

bool same(const FbVertex& a, const FbVertex& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

}  // namespace

std::vector<FbStrip> capture_line_strips(const std::function<void()>& draw) {
    // Room for a waterfall of 48 strips of 2048 points and everything else of
    // a frame: 15 floats per line segment.
    static std::vector<GLfloat> buffer(8u << 20);
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    const GLint used = glRenderMode(GL_RENDER);
    std::vector<FbStrip> strips;
    EXPECT_GE(used, 0) << "feedback buffer overflow";
    if (used < 0) {
        return strips;
    }

    const float* p = buffer.data();
    const float* end = p + used;
    while (p < end) {
        const GLint token = static_cast<GLint>(*p++);
        switch (token) {
        case GL_LINE_RESET_TOKEN:
            strips.emplace_back();
            strips.back().push_back(vertexAt(p));
            strips.back().push_back(vertexAt(p + kVertexFloats));
            p += 2 * kVertexFloats;
            break;
        case GL_LINE_TOKEN:
            // Some drivers (Mesa's llvmpipe) never send the reset token: a
            // segment that does not start where the last one ended starts a
            // new strip.
            if (strips.empty() || !same(strips.back().back(), vertexAt(p))) {
                strips.emplace_back();
                strips.back().push_back(vertexAt(p));
            }
            strips.back().push_back(vertexAt(p + kVertexFloats));
            p += 2 * kVertexFloats;
            break;
        case GL_POINT_TOKEN:
        case GL_BITMAP_TOKEN:
        case GL_DRAW_PIXEL_TOKEN:
        case GL_COPY_PIXEL_TOKEN: p += kVertexFloats; break;
        case GL_POLYGON_TOKEN: {
            const size_t n = static_cast<size_t>(*p++);
            p += n * kVertexFloats;
            break;
        }
        case GL_PASS_THROUGH_TOKEN: p += 1; break;
        default: ADD_FAILURE() << "unknown feedback token " << token; return strips;
        }
    }
    return strips;
}

}  // namespace testsupport
