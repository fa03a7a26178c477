/*
 * Moves timed ramps between hidden and shown, and keeps popovers from reopening too soon. A ramp
 * stores the progress at its last turn and when that was; current progress is derived from these.
 */
#include "app/kit/ramps.h"

#include <algorithm>
#include <chrono>

namespace workspace::ramps {

float progress_now(motion::Ramp const& ramp, base::Instant now)
{
    float e = now <= ramp.start ? 0.0f : std::chrono::duration<float>(now - ramp.start).count();
    float d = motion::duration_seconds(ramp.speed);
    // A base of 0.25, halfway through the duration, gives 0.75 when opening and 0 when closing.
    return ramp.opening ? std::min(ramp.base + e / d, 1.0f) : std::max(ramp.base - e / d, 0.0f);
}

void open(motion::Ramp& ramp, base::Instant now)
{
    if (ramp.shown && ramp.opening)
        return;
    // Must come before the lines below, since progress_now reads the old start and direction.
    ramp.base = ramp.shown ? progress_now(ramp, now) : 0.0f;
    ramp.start = now;
    ramp.shown = true;
    ramp.opening = true;
}

bool close(motion::Ramp& ramp, base::Instant now)
{
    if (!ramp.shown || !ramp.opening)
        return false;
    ramp.base = progress_now(ramp, now);
    ramp.start = now;
    ramp.opening = false;
    return true;
}

bool Popover::toggle(base::Instant now)
{
    // Only escape and outside_press set closed_at, so closing by the button does not delay
    // reopening.
    if (closed_at && (now < *closed_at || now - *closed_at < std::chrono::milliseconds(250)))
        return false;
    open = !open;
    return true;
}

bool Popover::escape(base::Instant now)
{
    if (!open)
        return false;
    open = false;
    closed_at = now;
    return true;
}

bool Popover::outside_press(base::Instant now) { return escape(now); }

void fade(gui::Style& style, float t) { style.opacity = t; }

void fade_and_rise(gui::Style& style, float t, float distance)
{
    style.opacity = t;
    float o = (1 - t) * distance;
    if (o == 0)
        return;
    auto shift = [](gui::Length const& l, float by) { return gui::Length::px(l.resolve(0.0f).value_or(0.0f) + by); };
    // Opposite changes move the box without resizing it.
    style.inset.top = shift(style.inset.top, o);
    style.inset.bottom = shift(style.inset.bottom, -o);
}

}
