// Projection and camera: the eye circles the origin in the y-z plane at
// elevation settings.view.view_z and distance settings.view.distance.
#include "app/camera.h"

#include <GL/glu.h>

#include <cmath>

CameraView camera_view(ViewSettings& settings, int w, int h) {
    CameraView view{};
    // A window height of 0 would divide by zero, so the ratio stored in the settings is used
    // instead; 800 x 600 stores about 1.3333.
    if (h > 0) {
        settings.aspect = static_cast<double>(static_cast<float>(w) / static_cast<float>(h));
    }
    view.aspect = settings.aspect;

    const double elevation = static_cast<double>(settings.view.view_z);
    const double distance = static_cast<double>(settings.view.distance);
    const double c = std::cos(elevation);
    view.eye[0] = 0.0;
    view.eye[1] = distance * std::sin(elevation);
    view.eye[2] = distance * c;
    view.up[0] = 0.0;
    // Past a quarter turn the eye is on the far side: view_z 2.0 at distance 7.7 puts it near (0,
    // 7.0, -3.2). Turning up over as well keeps the picture moving smoothly across the pole.
    view.up[1] = c < 0.0 ? -1.0 : 1.0;
    view.up[2] = 0.0;
    return view;
}

void camera_apply(ViewSettings& settings, int w, int h) {
    settings.width = w;
    settings.height = h;
    const CameraView view = camera_view(settings, w, h);
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45.0, view.aspect, 1.0, 300.0);
    // The model-view matrix comes last so that it stays the current one for the drawing calls that
    // follow.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(view.eye[0], view.eye[1], view.eye[2], 0.0, 0.0, 0.0, view.up[0], view.up[1], view.up[2]);
}
