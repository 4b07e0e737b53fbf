// A real GL context for tests: a private Xvfb server on a display number it
// picks itself, and one freeglut window whose context stays current.
#pragma once

#include <gtest/gtest.h>

namespace testsupport {

// Starts the server and creates the window the first time it is called; later
// calls do nothing. The window has the program's display mode (RGB, double
// buffered, depth) and the given size; its GL context is current on return.
// DISPLAY is set to the private server, which is stopped by its pid (and only
// that process) when the test program exits; it also dies with the program if
// the program is killed. Fails the calling test if the server does not come up.
void gl_context_start(int width = 800, int height = 600);

// The freeglut window id, 0 before gl_context_start.
int gl_context_window();

// Lets freeglut handle the window's pending events (map, expose, resize).
void gl_context_pump();

// Fixture for GL tests: every test of a suite runs with the context current.
class GlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gl_context_start(); }
};

}  // namespace testsupport
