// The reshape callback: viewport, perspective projection and the camera on
// its circle around the scene origin.
#pragma once

// What reshapeFunc hands to gluPerspective and gluLookAt.
struct CameraView {
    double aspect;  // w / h in single precision, widened
    double eye[3];  // (0, distance sin view_z, distance cos view_z) of g_settings.view
    double up[3];   // (0, +1 or -1, 0): -1 while cos view_z < 0
};

// The camera for a w x h window and the current g_settings.view.view_z and
// g_settings.view.distance. A height of 0 or less keeps the aspect of the
// last valid call (1 before any). Main thread.
CameraView camera_view(int w, int h);

// GLUT reshape callback: records g_settings.width and g_settings.height, sets
// the viewport, loads the projection (45 degrees, near 1, far 300) and leaves
// the model-view matrix holding the camera alone.
void reshapeFunc(int w, int h);
