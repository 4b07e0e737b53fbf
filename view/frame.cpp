// The drawing of one display frame, in the order its parts overlap.
#include "view/frame.h"

#include <GL/gl.h>

#include "view/axis.h"
#include "view/layout.h"
#include "view/notice.h"
#include "view/overlay.h"
#include "view/scene.h"

void frame_draw(const FrameScene& scene, ScenePick& pick) {
    const ViewSettings& settings = scene.settings;
    const DisplayData& display = scene.display;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLineWidth(1.0f);
    const FrameLayout layout = frame_layout(settings);

    // The scene transform: everything of the frame is drawn inside it.
    glPushMatrix();
    glRotatef(settings.view.rotate_y, 0.0f, 1.0f, 0.0f);
    glTranslatef(0.0f, 0.0f, 3.0f);
    readout_note_scene(pick, layout);
    spectrum_draw(layout, settings, display);
    axis_draw(layout, settings);
    if (settings.psycho) {
        overlay_draw(layout, settings, display, scene.live);
        band_axis_draw(layout, scene.live.bands());
    } else {
        time_trace_draw(layout, settings, display);
    }
    // A notice takes the readout's place (a stopped stream's numbers are
    // those of a frozen stream by then): no text over other text.
    if (scene.notice.empty()) {
        readout_draw(layout, settings, scene.live.bands(),
                     scene.live.layer_frame(display.shown_layer(settings.freeze), settings.channelShown),
                     display.shownNoise ? display.noise.data() : nullptr);
    }
    status_draw(scene.status);
    notice_draw(scene.notice);
    glPopMatrix();
    glFlush();
}
