// Guards the camera values camera_apply uses: the single-precision aspect, the
// eye on its circle, the up vector flipping past a right angle, and a window
// height of 0 keeping the last valid aspect.
#include <gtest/gtest.h>

#include <cmath>

#include "app/camera.h"
#include "view/settings.h"

namespace {

class Camera : public ::testing::Test {
protected:
    ViewSettings settings_;
};

TEST_F(Camera, DefaultsLookDownMinusZWithYUp) {
    const CameraView v = camera_view(settings_, 800, 600);
    EXPECT_EQ(v.aspect, static_cast<double>(1.3333334f));
    EXPECT_NE(v.aspect, 800.0 / 600.0);  // formed in single precision
    EXPECT_EQ(v.eye[0], 0.0);
    EXPECT_EQ(v.eye[1], 0.0);
    EXPECT_EQ(v.eye[2], static_cast<double>(7.7f));
    EXPECT_EQ(v.up[0], 0.0);
    EXPECT_EQ(v.up[1], 1.0);
    EXPECT_EQ(v.up[2], 0.0);
}

TEST_F(Camera, EyeCirclesTheOriginAndUpFlipsBehindIt) {
    struct Case {
        float view_z;
        float distance;
        double up;
    };
    const Case cases[] = {
        {0.5f, 7.7f, 1.0},  {0.025f * 63, 7.7f, -1.0},  // 63 presses of the up arrow: just past pi/2
        {3.0f, 7.7f, -1.0}, {-2.0f, 7.7f, -1.0},       {-1.0f, 7.7f, 1.0}, {7.0f, 7.7f, 1.0},  // past a full turn
        {0.3f, -2.0f, 1.0},  // negative distance: the opposite side
    };
    for (const Case& c : cases) {
        settings_.view.view_z = c.view_z;
        settings_.view.distance = c.distance;
        const CameraView v = camera_view(settings_, 800, 600);
        const double a = static_cast<double>(c.view_z);
        const double d = static_cast<double>(c.distance);
        EXPECT_EQ(v.eye[0], 0.0);
        EXPECT_DOUBLE_EQ(v.eye[1], d * std::sin(a)) << c.view_z;
        EXPECT_DOUBLE_EQ(v.eye[2], d * std::cos(a)) << c.view_z;
        EXPECT_EQ(v.up[1], c.up) << c.view_z;
    }
    settings_.view.view_z = 0.025f * 63;
    settings_.view.distance = 7.7f;
    const CameraView high = camera_view(settings_, 800, 600);
    EXPECT_LT(high.eye[2], 0.0);   // slightly behind the origin
    EXPECT_GT(high.eye[1], 7.69);  // and high above it
}

TEST_F(Camera, ZeroHeightKeepsTheLastValidAspect) {
    camera_view(settings_, 1000, 250);
    EXPECT_EQ(camera_view(settings_, 640, 0).aspect, 4.0);
    EXPECT_EQ(camera_view(settings_, 640, 480).aspect, static_cast<double>(640.0f / 480.0f));
    const CameraView v = camera_view(settings_, 0, 0);
    EXPECT_TRUE(std::isfinite(v.aspect));
    EXPECT_EQ(v.aspect, static_cast<double>(640.0f / 480.0f));
}

}  // namespace
