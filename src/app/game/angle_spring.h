#pragma once
// Turns a jumping target angle into a smooth dial motion with detents.

#include <optional>

#include "app/kit/motion.h"
#include "gui/app.h"
#include "gui/window.h"

namespace game {

struct AngleSpring {
    std::optional<motion::Instant> last_tick;
    float current { 0 }; // radians, not wrapped
    float velocity { 0 };
    float target { 0 };

    // Advances to now and gives the angle to draw; asks for another frame while moving.
    float follow(gui::Window& window, gui::App& app, float target, float detent);
    // The same without a window: `moving` says whether another frame is due.
    float follow_at(motion::Instant now, bool reduce_motion, float target, float detent, bool& moving);
};

}
