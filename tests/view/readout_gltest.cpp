// Guards the band cursor's pointer path in a real context: under the
// program's own camera, a pointer placed (GLUT's pixels, y from the top) on a
// band's frequency at the spectrum's front edge, or on a band point of the
// curves, selects that band, also with the scene turned; a pointer over
// nothing keeps the cursor.
#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <cmath>

#include "app/camera.h"
#include "app/globals.h"
#include "app/live_analysis.h"
#include "tests/support/gl_context.h"
#include "tests/support/settings.h"
#include "view/axis.h"
#include "view/layout.h"
#include "view/overlay.h"
#include "view/readout.h"

namespace {

class Pointer : public testsupport::GlTest {
protected:
    void SetUp() override {
        testsupport::restore_default_settings();
        live_analysis_start(0, g_layerDepth);
        reshapeFunc(800, 600);
    }
    void TearDown() override {
        live_analysis_stop();
        testsupport::restore_default_settings();
    }

    // The frame's scene transform, kept for the pointer, and the GLUT pixel
    // of scene point (x, y, 0).
    static void pointer_at(double x, double y) {
        glPushMatrix();
        glRotatef(g_settings.view.rotate_y, 0.0f, 1.0f, 0.0f);
        glTranslatef(0.0f, 0.0f, 3.0f);
        readout_note_scene(frame_layout());
        GLdouble mv[16], pr[16];
        GLint vp[4];
        glGetDoublev(GL_MODELVIEW_MATRIX, mv);
        glGetDoublev(GL_PROJECTION_MATRIX, pr);
        glGetIntegerv(GL_VIEWPORT, vp);
        glPopMatrix();
        double wx, wy, wz;
        ASSERT_TRUE(gluProject(x, y, 0.0, mv, pr, vp, &wx, &wy, &wz));
        band_cursor_pointer(static_cast<int>(std::lround(wx)), static_cast<int>(std::lround(vp[3] - 1 - wy)));
    }
};

TEST_F(Pointer, SelectsTheBandUnderIt) {
    const auto& bands = live_bands();
    for (float turn : {0.0f, 20.0f}) {
        g_settings.view.rotate_y = turn;
        const FrameLayout layout = frame_layout();
        for (int b : {3, 23, 31}) {  // inside 0 .. 11 kHz, wide enough for a pixel or more
            g_settings.bandCursor = 0;
            const double mid = 0.5 * (bands[b].lowHz + bands[b].highHz);
            pointer_at(axis_x(layout, mid, false), -1.5);
            EXPECT_EQ(g_settings.bandCursor, b) << "spectrum, turn " << turn;
        }
        for (int b : {0, 23, 40, 48}) {
            g_settings.bandCursor = 5;
            pointer_at(overlay_band_x(layout, b, static_cast<int>(bands.size())), 0.4);
            EXPECT_EQ(g_settings.bandCursor, b) << "curves, turn " << turn;
        }
    }
    g_settings.bandCursor = 7;
    pointer_at(2.6, -1.5);  // right of the spectrum
    EXPECT_EQ(g_settings.bandCursor, 7);
}

}  // namespace
