// Guards the band cursor's pointer path in a real context: under the
// program's own camera, a pointer placed (GLUT's pixels, y from the top) on a
// band's frequency at the spectrum's front edge, or on a band point of the
// curves, selects that band, also with the scene turned; a pointer over
// nothing keeps the cursor.
#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "app/callbacks.h"
#include "app/session.h"
#include "tests/support/gl_context.h"
#include "tests/support/session.h"
#include "view/axis.h"
#include "view/layout.h"
#include "view/overlay.h"
#include "view/readout.h"

namespace {

class Pointer : public testsupport::GlTest {
protected:
    // The program's callbacks act on this test's session.
    void SetUp() override {
        session_ = testsupport::make_session();
        g_session = session_.get();
        reshapeFunc(800, 600);
    }
    void TearDown() override {
        g_session = nullptr;
        session_.reset();
    }

    ViewSettings& settings() { return session_->settings; }

    // The frame's scene transform, kept for the pointer, and the pointer's
    // motion (GLUT's callback) to the GLUT pixel of scene point (x, y, 0).
    void pointer_at(double x, double y) {
        glPushMatrix();
        glRotatef(settings().view.rotate_y, 0.0f, 1.0f, 0.0f);
        glTranslatef(0.0f, 0.0f, 3.0f);
        readout_note_scene(session_->pick, frame_layout(settings()));
        GLdouble mv[16], pr[16];
        GLint vp[4];
        glGetDoublev(GL_MODELVIEW_MATRIX, mv);
        glGetDoublev(GL_PROJECTION_MATRIX, pr);
        glGetIntegerv(GL_VIEWPORT, vp);
        glPopMatrix();
        double wx, wy, wz;
        ASSERT_TRUE(gluProject(x, y, 0.0, mv, pr, vp, &wx, &wy, &wz));
        motionFunc(static_cast<int>(std::lround(wx)), static_cast<int>(std::lround(vp[3] - 1 - wy)));
    }

    std::unique_ptr<Session> session_;
};

TEST_F(Pointer, SelectsTheBandUnderIt) {
    const auto& bands = session_->live.bands();
    for (float turn : {0.0f, 20.0f}) {
        settings().view.rotate_y = turn;
        const FrameLayout layout = frame_layout(settings());
        for (int b : {3, 23, 31}) {  // inside 0 .. 11 kHz, wide enough for a pixel or more
            settings().bandCursor = 0;
            const double mid = 0.5 * (bands[b].lowHz + bands[b].highHz);
            pointer_at(axis_x(layout, mid, false), -1.5);
            EXPECT_EQ(settings().bandCursor, b) << "spectrum, turn " << turn;
        }
        for (int b : {0, 23, 40, 48}) {
            settings().bandCursor = 5;
            pointer_at(overlay_band_x(layout, b, static_cast<int>(bands.size())), 0.4);
            EXPECT_EQ(settings().bandCursor, b) << "curves, turn " << turn;
        }
    }
    settings().bandCursor = 7;
    pointer_at(2.6, -1.5);  // right of the spectrum
    EXPECT_EQ(settings().bandCursor, 7);
}

}  // namespace
