#pragma once
// How listeners open, retarget and close the fading panels (timed ramps and
// pages) and the popover menus, and the two entrance steps.

#include <optional>

#include "app/kit/motion.h"
#include "base/clock.h"
#include "gui/style.h"

namespace workspace::ramps {

// Progress of a leg as of `now`, without easing.
float progress_now(motion::Ramp const& ramp, base::Instant now);

// Leaves a visible opening ramp alone; reverses a closing one from where it
// stands; starts a hidden one from 0.
void open(motion::Ramp& ramp, base::Instant now);
// Only a visible opening ramp turns; true when it did.
bool close(motion::Ramp& ramp, base::Instant now);

// A page over an optional value: its presence is the panel's visibility.
template<typename T>
struct Page {
    motion::Ramp ramp { motion::MotionSpeed::Fast };
    std::optional<T> value;

    bool is_open() const { return value && ramp.opening; }
    // Keeps the progress reached when a value is present, else starts at 0.
    void set(T v, base::Instant now)
    {
        ramp.base = value ? progress_now(ramp, now) : 0.0f;
        ramp.start = now;
        ramp.opening = true;
        ramp.shown = true;
        value = std::move(v);
    }
    bool close(base::Instant now)
    {
        if (!value || !ramp.opening)
            return false;
        ramp.shown = true;
        return ramps::close(ramp, now);
    }
    // The raw progress the view shows; drops the value once a closing leg ends.
    float settle(base::Instant now, bool reduce_motion)
    {
        if (!value)
            return 0;
        float p = reduce_motion ? (ramp.opening ? 1.0f : 0.0f) : progress_now(ramp, now);
        if (!ramp.opening && p <= 0) {
            value.reset();
            ramp.shown = false;
        }
        return p;
    }
};

struct Popover {
    bool open { false };
    std::optional<base::Instant> closed_at;

    // The button: false when ignored (within 250 ms of a close by escape or
    // an outside press). True when it toggled.
    bool toggle(base::Instant now);
    // True when it closed.
    bool escape(base::Instant now);
    bool outside_press(base::Instant now);
};

// The entrance steps, with the eased progress t.
void fade(gui::Style& style, float t);
void fade_and_rise(gui::Style& style, float t, float distance);

}
