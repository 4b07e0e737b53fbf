// One display frame's drawing: everything the window shows, from what the
// engine computed and the settings, inside the scene transform.
#pragma once

#include <string>

#include "analysis/live_analysis.h"
#include "engine/display_data.h"
#include "view/readout.h"
#include "view/settings.h"
#include "view/status.h"

// What one frame draws.
struct FrameScene {
    const ViewSettings& settings;
    const DisplayData& display;
    const LiveAnalysis& live;
    const StatusState& status;
    // What the window tells in the readout's place: a stopped stream's line
    // and the session's notices; "" when nothing stands.
    const std::string& notice;
};

// GL, main thread: clears; inside the scene transform it pushes and pops
// (rotation settings.view.rotate_y, then 3 towards the viewer) draws the
// spectrum and its axis, the overlay and band numbers or the time trace, the
// band cursor and readout of the frame shown (or the notice in its place),
// the status text; flushes. Keeps the scene transform in `pick` for the
// pointer. Does not swap.
void frame_draw(const FrameScene& scene, ScenePick& pick);
