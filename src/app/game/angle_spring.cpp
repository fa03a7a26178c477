/*
 * Eases an angle toward a requested one with a damped spring that also feels detents. The first
 * call jumps straight there; later ones integrate from the stored last tick. follow adds the clock
 * and the frame request to follow_at.
 */
#include "app/game/angle_spring.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace game {

float AngleSpring::follow(gui::Window& window, gui::App&, float x, float detent)
{
    bool moving = false;
    float angle = follow_at(motion::now(), motion::reduce_motion(), x, detent, moving);
    if (moving)
        window.request_animation_frame();
    return angle;
}

float AngleSpring::follow_at(motion::Instant now, bool reduce_motion, float x, float detent, bool& moving)
{
    constexpr float TWO_PI = 2 * std::numbers::pi_v<float>;
    moving = false;
    if (!last_tick) {
        last_tick = now;
        current = target = x;
        velocity = 0;
        return x;
    }
    auto previous = *last_tick;
    last_tick = now;
    // The representative of x nearest the previous target, so a full turn does not spin.
    float e = std::fmod(x - target, TWO_PI);
    if (e < 0)
        e += TWO_PI;
    if (e > std::numbers::pi_v<float>)
        e -= TWO_PI;
    target += e;
    float goal = target;
    if (reduce_motion) {
        current = goal;
        velocity = 0;
        return goal;
    }
    // A clock that steps back counts as no time, and a long pause as 0.1 s, about 24 substeps.
    float dt = now < previous ? 0 : std::min(std::chrono::duration<float>(now - previous).count(), 0.1f);
    if (dt > 0) {
        float h = current, v = velocity;
        float p = std::max(std::fabs(detent), 0.001f);
        while (dt > 0) {
            float step = std::min(dt, 1.0f / 240);
            dt -= step;
            float err = h - goal;
            // The sine pulls toward multiples of p from the goal. Its steepest slope, 20.9, stays
            // below the spring's 94.8, so the goal remains the one resting point.
            float a = -12.0762825f * v - 94.8469f * err + (p / TWO_PI) * 20.866318f * std::sin(-TWO_PI * err / p);
            a = std::clamp(a, -42.0f, 42.0f);
            v = std::clamp(v + a * step, -7.5f, 7.5f);
            h += v * step;
        }
        current = h;
        velocity = v;
    }
    if (std::fabs(goal - current) < 0.0004f && std::fabs(velocity) < 0.008f) {
        current = goal;
        velocity = 0;
        return goal;
    }
    moving = true;
    return current;
}

}
