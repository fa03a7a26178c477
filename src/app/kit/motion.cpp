/*
 * Computes animation values from the time passed since the last step or the start of a leg, and
 * keeps the reduce-motion flag. Callers pass the time in, and wants_frame is only ever raised
 * here, so several springs can share one variable that the caller starts at false. Springs carry
 * their velocity over to a new target, while ramps carry over their progress when they reverse.
 * The desktop's setting is fetched once on another thread and read through a shared future.
 */
#include "app/kit/motion.h"

#include "app/kit/theme.h"
#include "gui/app.h"

#include <cmath>
#include <future>
#include <mutex>

#include "base/spawn.h"
#include "base/utf8.h"

namespace motion {

float duration_seconds(MotionSpeed speed)
{
    switch (speed) {
    case MotionSpeed::Fast:
        return 0.14f;
    case MotionSpeed::Medium:
        return 0.182f;
    case MotionSpeed::Slow:
        break;
    }
    return 0.322f;
}

SpringPreset spring_preset(MotionSpeed speed)
{
    switch (speed) {
    case MotionSpeed::Fast:
        return { 4349.792f, 131.906f };
    case MotionSpeed::Medium:
        return { 2573.841f, 101.466f };
    case MotionSpeed::Slow:
        break;
    }
    return { 822.267f, 57.35f };
}

Spring Spring::create(float value, float stiffness, float damping)
{
    Spring s;
    s.last = now();
    s.position = value;
    s.velocity = 0;
    s.stiffness = stiffness;
    s.damping = damping;
    s.mass = 1;
    s.target = value;
    s.rest_threshold = 0.001f;
    return s;
}

Spring Spring::create(float value, MotionSpeed speed)
{
    auto p = spring_preset(speed);
    return create(value, p.stiffness, p.damping);
}

float Spring::advance(Instant now, bool snap, float new_target, bool& wants_frame)
{
    // Snapping drops all motion and leaves wants_frame as it was, so no frame is asked for on this
    // spring's behalf.
    if (snap) {
        position = new_target;
        velocity = 0;
        target = new_target;
        last = now;
        return new_target;
    }
    // A time at or before the last step counts as no time passed, so the spring never runs
    // backwards.
    float dt = now > last ? std::chrono::duration<float>(now - last).count() : 0.0f;
    float omega = std::sqrt(stiffness / mass);
    // Damping ratio: below 1 the spring overshoots, above 1 it creeps. The presets give about 1,
    // for example 131.906 / (2 * sqrt(4349.792)), and take the last branch. The narrow band around
    // 1 keeps the other two from dividing by a value near zero. Each branch fills a, b, c and d
    // with the exact solution for dt, so a long frame stays stable.
    float zeta = damping / (2 * std::sqrt(stiffness * mass));
    float a, b, c, d;
    if (zeta < 0.9999f) {
        float wd = omega * std::sqrt(1 - zeta * zeta);
        float e = std::exp(-zeta * omega * dt);
        float s = std::sin(wd * dt) / wd;
        float k = std::cos(wd * dt);
        a = e * (k + zeta * omega * s);
        b = e * s;
        c = -e * omega * omega * s;
        d = e * (k - zeta * omega * s);
    } else if (zeta > 1.0001f) {
        float root = std::sqrt(zeta * zeta - 1);
        float r1 = -omega * (zeta + root);
        // Equal to -omega * (zeta - root), but without subtracting two nearly equal numbers when
        // zeta is large.
        float r2 = -omega / (zeta + root);
        float e1 = std::exp(r1 * dt), e2 = std::exp(r2 * dt);
        a = (r2 * e1 - r1 * e2) / (r2 - r1);
        b = (e2 - e1) / (r2 - r1);
        c = r1 * r2 * (e1 - e2) / (r2 - r1);
        d = (r2 * e2 - r1 * e1) / (r2 - r1);
    } else {
        float e = std::exp(-omega * dt);
        a = e * (1 + omega * dt);
        b = e * dt;
        c = -e * omega * omega * dt;
        d = e * (1 - omega * dt);
    }
    // Integrate towards the target held before this call; a new one applies from the next step.
    float x0 = position - target;
    float v0 = velocity;
    position = target + a * x0 + b * v0;
    velocity = c * x0 + d * v0;
    last = now;
    if (std::fabs(target - new_target) > 1.1920929e-7f) {
        // The tolerance grows with the distance to travel: 200 units give 0.2, and 1 unit or less
        // gives 0.001.
        rest_threshold = 0.001f * std::max(std::fabs(new_target - position), 1.0f);
        target = new_target;
    }
    // Both position and speed must be small, or the spring would stop while merely passing through
    // its target. Landing exactly on it with zero velocity is what makes is_settled true.
    if (std::isfinite(rest_threshold) && rest_threshold >= 0 && std::fabs(position - target) <= rest_threshold
        && std::fabs(velocity) <= rest_threshold * std::sqrt(stiffness / mass)) {
        position = target;
        velocity = 0;
        last = now;
        return target;
    }
    wants_frame = true;
    return position;
}

float Ramp::elapsed(Instant now) const
{
    if (now <= start)
        return 0;
    // A fraction of the full duration, not seconds: 0.091 s at Medium gives 0.5.
    return std::chrono::duration<float>(now - start).count() / duration_seconds(speed);
}

std::optional<Ramp::Progress> Ramp::progress_at(Instant now, bool instant, bool& wants_frame)
{
    float p;
    if (instant)
        p = opening ? 1.0f : 0.0f;
    else
        p = opening ? std::min(base + elapsed(now), 1.0f) : std::max(base - elapsed(now), 0.0f);
    // The closing leg has finished; clearing shown makes the next open_at start again from 0.
    if (p <= 0 && !opening) {
        shown = false;
        return std::nullopt;
    }
    if (!instant && !(opening && p >= 1))
        wants_frame = true;
    if (!shown)
        return std::nullopt;
    return Progress { theme::ease(p), opening };
}

void Ramp::open_at(Instant now)
{
    if (!shown) {
        base = 0;
        start = now;
        opening = true;
        shown = true;
        return;
    }
    // Starts from the progress reached so far, so reopening does not jump: a ramp closing from 1
    // for a quarter of its duration resumes at 0.75.
    base = opening ? std::min(base + elapsed(now), 1.0f) : std::max(base - elapsed(now), 0.0f);
    start = now;
    opening = true;
}

void Ramp::close_at(Instant now)
{
    // A second close must not restart the leg, and the sum below holds only for an opening one.
    if (!shown || !opening)
        return;
    base = std::min(base + elapsed(now), 1.0f);
    start = now;
    opening = false;
}

ControlState::ControlState(float initial)
    : hover(Spring::create(0, MotionSpeed::Fast))
    , value(Spring::create(initial, MotionSpeed::Fast))
{
}

std::pair<float, float> ControlState::advance(Instant now, bool snap, float value_target, bool& wants_frame)
{
    float h = hover.advance(now, snap, hovered ? 1.0f : 0.0f, wants_frame);
    float v = value.advance(now, snap, value_target, wants_frame);
    return { h, v };
}

bool wanted_reduce_motion(bool preference) { return preference || system_reduce_motion(); }

namespace {
std::atomic<bool> g_reduce_motion { false };
}

bool reduce_motion() { return g_reduce_motion.load(std::memory_order_relaxed); }

bool apply_reduce_motion_flag(bool preference)
{
    bool wanted = wanted_reduce_motion(preference);
    // exchange returns the previous flag, so the result is true only when it changed.
    return g_reduce_motion.exchange(wanted) != wanted;
}

void apply_reduce_motion(gui::App& app, bool preference)
{
    apply_reduce_motion_flag(preference);
    app.set_reduce_motion(reduce_motion());
}

bool query_system_reduce_motion(char const* program)
{
    base::SpawnOptions options;
    options.argv = { program, "get", "org.gnome.desktop.interface", "enable-animations" };
    options.capture_stderr = false;
    // A stuck desktop service must not hold the UI thread for long.
    options.timeout = std::chrono::milliseconds(1500);
    auto out = base::run(options);
    // If the query cannot run or fails, motion stays on.
    if (!out || !out->success())
        return false;
    // The key says whether animations are enabled, so "false" means reduce motion; trimming
    // removes the newline after the printed value.
    return base::trim(base::utf8_lossy(out->out)) == "false";
}

namespace {

std::once_flag g_asked;
std::shared_future<bool> g_answer;

}

void ask_system_reduce_motion()
{
    std::call_once(g_asked, [] { g_answer = std::async(std::launch::async, [] { return query_system_reduce_motion(); }).share(); });
}

bool system_reduce_motion()
{
    ask_system_reduce_motion();
    // Blocks until the query has finished; later calls return the stored answer at once.
    return g_answer.get();
}

}
