// Projection and camera: the eye circles the origin in the y-z plane at
// elevation g_settings.view.view_z and distance g_settings.view.distance.
// Keeps the last valid aspect.
#include "app/camera.h"

#include <GL/glu.h>

#include <cmath>

#include "app/globals.h"

namespace {

double s_lastAspect = 1.0;

}  // namespace

CameraView camera_view(int w, int h) {
    CameraView view{};
    if (h > 0) {
        s_lastAspect = static_cast<double>(static_cast<float>(w) / static_cast<float>(h));
    }
    view.aspect = s_lastAspect;

    const double elevation = static_cast<double>(g_settings.view.view_z);
    const double distance = static_cast<double>(g_settings.view.distance);
    const double c = std::cos(elevation);
    view.eye[0] = 0.0;
    view.eye[1] = distance * std::sin(elevation);
    view.eye[2] = distance * c;
    view.up[0] = 0.0;
    view.up[1] = c < 0.0 ? -1.0 : 1.0;
    view.up[2] = 0.0;
    return view;
}

void reshapeFunc(int w, int h) {
    g_settings.width = w;
    g_settings.height = h;
    const CameraView view = camera_view(w, h);
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45.0, view.aspect, 1.0, 300.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(view.eye[0], view.eye[1], view.eye[2], 0.0, 0.0, 0.0, view.up[0], view.up[1], view.up[2]);
}
