#pragma once
// The Alt+Tab terminal switcher's state machine: which entry is highlighted and
// where its fade stands. The overlay view reads it; the workspace drives it.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "app/kit/motion.h"
#include "base/clock.h"

namespace workspace::switcher {

struct SwitcherState {
    std::optional<size_t> selected;
    base::Instant ramp_start {};
    float ramp_from { 0 };
    bool opening { false };
    motion::MotionSpeed speed { motion::MotionSpeed::Fast };

    bool is_open() const { return selected && opening; }
    bool is_closing() const { return selected && !opening; }

    // The fade at `now`, ignoring reduce motion (what the handlers store).
    float raw_progress(base::Instant now) const;
    // The fade the overlay shows: jumps to its end with reduce motion on.
    float progress(base::Instant now, bool reduce_motion) const;

    void close(base::Instant now);
    // Moves the highlight by `step` over `count` entries; `active` is the
    // position of the active terminal (or nullopt). False when there are none.
    bool step(int step, size_t count, std::optional<size_t> active, base::Instant now);
    // Closing on Alt release: the entry to switch to, if any.
    std::optional<size_t> commit(size_t count, base::Instant now);
    // The overlay's render step: false once the fade-out has ended (then closed).
    bool settle(base::Instant now, bool reduce_motion);
};

}
