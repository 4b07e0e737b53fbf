// The camera: viewport, perspective projection and the eye on its circle
// around the scene origin, for the window's size and the view settings.
#pragma once

#include "view/settings.h"

// What camera_apply hands to gluPerspective and gluLookAt.
struct CameraView {
    double aspect;  // w / h in single precision, widened
    double eye[3];  // (0, distance sin view_z, distance cos view_z) of settings.view
    double up[3];   // (0, +1 or -1, 0): -1 while cos view_z < 0
};

// The camera for a w x h window and settings.view.view_z and
// settings.view.distance. A height above 0 sets settings.aspect; a height of
// 0 or less keeps the aspect of the last valid call (1 before any).
CameraView camera_view(ViewSettings& settings, int w, int h);

// The reshape's work: records settings.width and settings.height, sets the
// viewport, loads the projection (45 degrees, near 1, far 300) and leaves the
// model-view matrix holding the camera alone. GL, main thread.
void camera_apply(ViewSettings& settings, int w, int h);
