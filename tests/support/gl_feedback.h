// GL feedback mode for tests: runs drawing code with glRenderMode(GL_FEEDBACK)
// and hands back every line strip it emitted, in drawing order.
#pragma once

#include <functional>
#include <vector>

namespace testsupport {

// One vertex as feedback reports it (GL_3D_COLOR): window coordinates x, y in
// pixels, depth z in 0 .. 1 (larger is farther), and the RGBA colour.
struct FbVertex {
    float x, y, z;
    float r, g, b, a;
};

using FbStrip = std::vector<FbVertex>;

// The line strips that draw() emits after transformation and clipping, in the
// order drawn; each strip holds its points (segments + 1). Strips are told
// apart by GL_LINE_RESET_TOKEN where the driver sends it, and otherwise by a
// segment that does not start at the previous segment's end (position and
// colour): two strips drawn end to start in one colour read as one. Clipping
// to the view volume can drop a strip or split it in parts. Points, polygons
// and pixel operations are skipped. Needs a current context
// (gl_context_start). Fails the calling test if the feedback buffer overflows.
std::vector<FbStrip> capture_line_strips(const std::function<void()>& draw);

}  // namespace testsupport
