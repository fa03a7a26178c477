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

// A window of `size` followed frame after frame: `next` draws the next frame and gives the
// share of the window it redraws; `redrawn_in` the share of a box of it.
struct Frames {
    gui::TestWindow& window;
    gui::Size size;
    std::vector<gui::render::Stamp> last = frame_stamps(window, size);
    std::vector<gui::Bounds> damage;

    float next()
    {
        auto now = frame_stamps(window, size);
        damage = gui::render::frame_damage(last, now);
        last = std::move(now);
        return redrawn_in({ {}, size });
    }
    float redrawn_in(gui::Bounds box) const
    {
        float area = 0;
        for (auto const& d : damage) {
            auto shown = d.intersect(box);
            area += shown.size.width * shown.size.height;
        }
        return area / (box.size.width * box.size.height);
    }
};

}
