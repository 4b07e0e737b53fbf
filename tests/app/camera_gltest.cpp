// Guards camera_apply in a real GL context: the projection and model-view
// matrices it loads, world +x staying on the right when the view passes over
// the top, and a finite projection for a window of height 0.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>

#include "app/camera.h"
#include "view/settings.h"
#include "tests/support/gl_context.h"

namespace {

class Reshape : public testsupport::GlTest {
protected:
    ViewSettings settings_;

    static void matrix(GLenum which, GLdouble m[16]) { glGetDoublev(which, m); }

    // Eye-space position of a world point under the current model-view matrix.
    static void to_eye(const double p[3], double out[3]) {
        GLdouble m[16];
        matrix(GL_MODELVIEW_MATRIX, m);
        for (int r = 0; r < 3; ++r) {
            out[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
        }
    }
};

TEST_F(Reshape, DefaultsLoadTheSpecifiedPerspectiveAndCamera) {
    camera_apply(settings_, 800, 600);
    EXPECT_EQ(settings_.width, 800);
    EXPECT_EQ(settings_.height, 600);

    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 800);
    EXPECT_EQ(viewport[3], 600);

    GLdouble p[16];
    matrix(GL_PROJECTION_MATRIX, p);
    const double f = 1.0 / std::tan(22.5 * M_PI / 180.0);
    const double aspect = static_cast<double>(800.0f / 600.0f);
    // GL keeps its matrices in single precision.
    EXPECT_FLOAT_EQ(p[0], f / aspect);
    EXPECT_FLOAT_EQ(p[5], f);
    EXPECT_FLOAT_EQ(p[10], (300.0 + 1.0) / (1.0 - 300.0));
    EXPECT_FLOAT_EQ(p[14], 2.0 * 300.0 * 1.0 / (1.0 - 300.0));
    EXPECT_EQ(p[11], -1.0);

    GLdouble m[16];
    matrix(GL_MODELVIEW_MATRIX, m);
    EXPECT_FLOAT_EQ(m[0], 1.0);
    EXPECT_FLOAT_EQ(m[5], 1.0);
    EXPECT_FLOAT_EQ(m[10], 1.0);
    EXPECT_FLOAT_EQ(m[14], -7.7f);
    GLint mode;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
}

TEST_F(Reshape, PastTheTopWorldXStaysOnTheRight) {
    const double right[3] = {1.0, 0.0, 0.0};
    for (float view_z : {0.0f, 0.025f * 63, 2.5f, -2.5f}) {
        settings_.view.view_z = view_z;
        camera_apply(settings_, 800, 600);
        double e[3];
        to_eye(right, e);
        EXPECT_NEAR(e[0], 1.0, 1e-9) << view_z;
        const double origin[3] = {0.0, 0.0, 0.0};
        to_eye(origin, e);
        EXPECT_NEAR(e[2], -static_cast<double>(7.7f), 1e-6) << view_z;  // still looking at it
    }
}

TEST_F(Reshape, ZeroHeightKeepsAFiniteProjection) {
    camera_apply(settings_, 800, 600);
    GLdouble before[16];
    matrix(GL_PROJECTION_MATRIX, before);
    camera_apply(settings_, 800, 0);
    EXPECT_EQ(settings_.height, 0);
    GLdouble after[16];
    matrix(GL_PROJECTION_MATRIX, after);
    for (int i = 0; i < 16; ++i) {
        EXPECT_TRUE(std::isfinite(after[i])) << i;
        EXPECT_EQ(after[i], before[i]) << i;
    }
}

}  // namespace
