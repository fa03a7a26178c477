#pragma once
// What the renderer redraws between two frames, by its own damage function.

#include <vector>

#include "gui/renderer/batches.h"
#include "gui/test_app.h"

namespace damage {

// What each primitive of the window's next frame draws, as the renderer compares frames.
inline std::vector<gui::render::Stamp> frame_stamps(gui::TestWindow& w, gui::Size size)
{
    w.window().refresh();
    gui::render::FramePlan plan;
    plan.build(w.window().scene(), size);
    return plan.stamps;
}

// The share of a window of `size` that the damage between two frames' stamps covers.
inline float redrawn_share(std::vector<gui::render::Stamp> const& before, std::vector<gui::render::Stamp> const& after, gui::Size size)
{
    float area = 0;
    for (auto const& d : gui::render::frame_damage(before, after)) {
        auto shown = d.intersect({ {}, size });
        area += shown.size.width * shown.size.height;
    }
    return area / (size.width * size.height);
}

}
