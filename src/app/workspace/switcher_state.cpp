/*
 * Fades the switcher in and out by clock time instead of per-frame steps. A step or a close first
 * folds the level reached so far into `ramp_from`, then restarts `ramp_start`. `selected` survives
 * a close so the fading overlay still has its entry, and `settle` clears it at zero.
 */
#include "app/workspace/switcher_state.h"

#include <algorithm>

namespace workspace::switcher {

namespace {
float elapsed_fraction(SwitcherState const& s, base::Instant now)
{
    if (now < s.ramp_start)
        return 0;
    float elapsed = std::chrono::duration<float>(now - s.ramp_start).count();
    return elapsed / motion::duration_seconds(s.speed);
}
}

float SwitcherState::raw_progress(base::Instant now) const
{
    float t = elapsed_fraction(*this, now);
    return opening ? std::min(ramp_from + t, 1.0f) : std::max(ramp_from - t, 0.0f);
}

float SwitcherState::progress(base::Instant now, bool reduce_motion) const
{
    if (reduce_motion)
        return opening ? 1.0f : 0.0f;
    return raw_progress(now);
}

void SwitcherState::close(base::Instant now)
{
    ramp_from = std::min(ramp_from + elapsed_fraction(*this, now), 1.0f);
    ramp_start = now;
    opening = false;
}

bool SwitcherState::step(int d, size_t count, std::optional<size_t> active, base::Instant now)
{
    if (count == 0)
        return false;
    // An open switcher moves on from its highlight; one that is closed or fading out starts again
    // from the active terminal.
    size_t base = is_open() ? *selected : active.value_or(0);
    auto n = static_cast<long long>(count);
    long long next = (static_cast<long long>(base) + d) % n;
    // C++ remainders keep the sign: from 0 by -1 over 3 entries gives -1, wrapped here to 2.
    if (next < 0)
        next += n;
    ramp_from = selected ? raw_progress(now) : 0.0f;
    ramp_start = now;
    opening = true;
    selected = static_cast<size_t>(next);
    return true;
}

std::optional<size_t> SwitcherState::commit(size_t count, base::Instant now)
{
    if (!is_open())
        return std::nullopt;
    auto remembered = *selected;
    close(now);
    if (remembered < count)
        return remembered;
    return std::nullopt;
}

bool SwitcherState::settle(base::Instant now, bool reduce_motion)
{
    float p = progress(now, reduce_motion);
    if (!opening && p <= 0) {
        selected.reset();
        return false;
    }
    return true;
}

}
