#pragma once
// Motion: critically damped springs on the monotonic clock, timed open/close
// ramps, animated page switches, the hover state of controls, and the
// application-wide reduce-motion flag. Nothing runs between frames: each
// primitive asks its window for another frame while it moves.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "base/clock.h"

namespace gui {
class App;
}

namespace motion {

using Instant = ::base::Instant;
inline Instant now() { return ::base::clock().now(); }

// Runs one step with `now`, then asks the window for another frame when the step wants one.
template<typename Window, typename Step>
auto step_on_frame(Window& window, Step&& step)
{
    bool more = false;
    auto result = step(::base::clock().now(), more);
    if (more)
        window.request_animation_frame();
    return result;
}

// Speed classes 0, 1 and 2.
enum class MotionSpeed : std::uint8_t { Fast = 0, Medium = 1, Slow = 2 };

float duration_seconds(MotionSpeed speed);
struct SpringPreset {
    float stiffness;
    float damping;
};
SpringPreset spring_preset(MotionSpeed speed);

class Spring {
public:
    Instant last {};
    float position { 0 };
    float velocity { 0 };
    float stiffness { 0 };
    float damping { 0 };
    float mass { 1 };
    float target { 0 };
    float rest_threshold { 0.001f };

    // A spring at rest at `value`, stamped now.
    static Spring create(float value, MotionSpeed speed);
    static Spring create(float value, float stiffness, float damping);

    // Advances to `now` towards the stored target, then takes `target` as the new
    // one; sets `wants_frame` while the spring still moves.
    float advance(Instant now, bool snap, float target, bool& wants_frame);

    // The frame-stepped form: `window` is anything with request_animation_frame().
    template<typename Window>
    float step(Window& window, bool snap, float target)
    {
        return step_on_frame(window, [&](Instant t, bool& more) { return advance(t, snap, target, more); });
    }

    // Exactly at rest: no velocity and sitting on the target.
    bool is_settled() const { return velocity == 0 && position == target; }
};

// One page of an animated page switch over a one-byte enum.
template<typename T>
struct Page {
    Spring opacity;
    Spring offset;
    T key;
};

template<typename T>
struct PageFrame {
    float opacity { 0 };
    float offset { 0 };
    T key {};
    bool active { false };
};

// Steps every page of `pages` towards the active key and returns this frame's
// pages, inactive ones first. A page that faded out is dropped.
template<typename T>
std::vector<PageFrame<T>> advance_pages(std::vector<Page<T>>& pages, T key, float distance, Instant now, bool snap, bool& wants_frame)
{
    if (std::none_of(pages.begin(), pages.end(), [&](Page<T> const& p) { return p.key == key; })) {
        Spring opacity = Spring::create(0, MotionSpeed::Medium);
        Spring offset = Spring::create(distance, MotionSpeed::Medium);
        opacity.last = offset.last = now;
        pages.push_back(Page<T> { opacity, offset, key });
    }
    std::vector<PageFrame<T>> frames;
    frames.reserve(pages.size());
    for (auto it = pages.begin(); it != pages.end();) {
        bool active = it->key == key;
        float o = it->opacity.advance(now, snap, active ? 1.0f : 0.0f, wants_frame);
        float x = it->offset.advance(now, snap, active ? 0.0f : -distance, wants_frame);
        if (!active && it->opacity.is_settled()) {
            it = pages.erase(it);
            continue;
        }
        frames.push_back(PageFrame<T> { std::clamp(o, 0.0f, 1.0f), x, it->key, active });
        ++it;
    }
    std::stable_partition(frames.begin(), frames.end(), [](PageFrame<T> const& f) { return !f.active; });
    return frames;
}

template<typename T, typename Window>
std::vector<PageFrame<T>> step_pages(std::vector<Page<T>>& pages, T key, float distance, Window& window, bool snap)
{
    return step_on_frame(window, [&](Instant t, bool& more) { return advance_pages(pages, key, distance, t, snap, more); });
}

// A timed open/close transition.
class Ramp {
public:
    Instant start {};
    float base { 0 };
    bool shown { false };
    bool opening { false };
    MotionSpeed speed { MotionSpeed::Medium };

    Ramp() = default;
    explicit Ramp(MotionSpeed s)
        : speed(s)
    {
    }

    struct Progress {
        float value;  // eased
        bool opening; // the direction of the current leg
    };

    // Nothing when closed and at rest.
    std::optional<Progress> progress_at(Instant now, bool instant, bool& wants_frame);
    template<typename Window>
    std::optional<Progress> progress(Window& window, bool instant)
    {
        return step_on_frame(window, [&](Instant t, bool& more) { return progress_at(t, instant, more); });
    }

    void open_at(Instant now);
    void close_at(Instant now);
    void open() { open_at(now()); }
    void close() { close_at(now()); }

protected:
    float elapsed(Instant now) const;
};

// A ramp that carries what it shows; the payload's presence is the ramp's `shown`.
template<typename T>
class ValueRamp : public Ramp {
public:
    std::optional<T> value;

    using Ramp::Ramp;

    void show_at(T v, Instant now)
    {
        shown = value.has_value();
        open_at(now);
        value = std::move(v);
    }
    void show(T v) { show_at(std::move(v), now()); }
    void set(T v) { show(std::move(v)); }

    std::optional<Progress> progress_at(Instant now, bool instant, bool& wants_frame)
    {
        shown = value.has_value();
        auto p = Ramp::progress_at(now, instant, wants_frame);
        if (!shown)
            value.reset();
        return p;
    }
    template<typename Window>
    std::optional<Progress> progress(Window& window, bool instant)
    {
        return step_on_frame(window, [&](Instant t, bool& more) { return progress_at(t, instant, more); });
    }
};

// The hover animation state of one interactive control.
class ControlState {
public:
    Spring hover;
    Spring value;
    bool hovered { false };

    explicit ControlState(float initial = 0);

    // Steps both springs; returns (hover, value), unclamped.
    std::pair<float, float> advance(Instant now, bool snap, float value_target, bool& wants_frame);
    template<typename Window>
    std::pair<float, float> step(Window& window, bool snap, float value_target)
    {
        return step_on_frame(window, [&](Instant t, bool& more) { return advance(t, snap, value_target, more); });
    }
    // True when the value changed (the caller then notifies).
    bool set_hovered(bool h)
    {
        if (h == hovered)
            return false;
        hovered = h;
        return true;
    }
};

// The reduce-motion flag lives in the application; every primitive is handed it
// as its snap flag. The wanted flag for the preference: on when asked (the
// desktop is then not asked), else the desktop's setting.
bool wanted_reduce_motion(bool preference);
// Sets the application's flag; a change refreshes every window.
void apply_reduce_motion(gui::App& app, bool preference);
// The last flag applied, for code that has no application at hand, and the
// step that only records it (true when it changed).
bool reduce_motion();
bool apply_reduce_motion_flag(bool preference);

// The desktop's animation setting, asked once per process through gsettings.
bool system_reduce_motion();
// Asks it now on a thread of its own, so the first answer need not wait for the child.
void ask_system_reduce_motion();
// One uncached query (the program name is a parameter for tests).
bool query_system_reduce_motion(char const* program = "gsettings");

}
