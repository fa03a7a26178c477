/*
 * Keeps the preferences as a global of gui::App and mirrors each change to disk. A change is made
 * on a copy, set as the global, then merged into a fresh load of the saved state, so that only its
 * prefs are replaced. Sound changes take the same path first and reach the engine afterwards, read
 * back from the global.
 */
#include "app/preferences/prefs.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "sound/engine.h"
#include "gui/app.h"

namespace preferences {

state::Prefs current_prefs(gui::App& app)
{
    if (auto* prefs = app.try_global<state::Prefs>())
        return *prefs;
    return {};
}

state::Levels sound_levels(gui::App& app) { return current_prefs(app).sound; }

void update_prefs(std::function<void(state::Prefs&)> const& change, gui::App& app)
{
    auto prefs = current_prefs(app);
    change(prefs);
    app.set_global<state::Prefs>(prefs);
    auto saved = state::load();
    saved.prefs = prefs;
    // Written on the pool, as the window's state is; a failure is logged there.
    state::stage(std::move(saved));
    app.background().spawn([] { (void)state::write_staged(); });
}

void apply_sound_prefs(std::function<void(state::Levels&)> const& change, gui::App& app)
{
    update_prefs([&](state::Prefs& prefs) { change(prefs.sound); }, app);
    sound::set_levels(sound_levels(app));
}

namespace {

// std::round takes halves away from zero.
float nearest_tenth(float value) { return std::round(value * 10.0f) / 10.0f; }

}

// The limit is applied after rounding: 0.04 goes to -0.06, rounds to -0.1 and ends at 0.
float level_step_down(float level) { return std::max(nearest_tenth(level - 0.1f), 0.0f); }
float level_step_up(float level) { return std::min(nearest_tenth(level + 0.1f), 1.0f); }

std::int32_t level_percent(float level)
{
    // In float arithmetic, as the level is stored: 0.965 shows 97 %.
    double p = std::round(level * 100.0f);
    // std::clamp lets NaN through, and converting NaN to an integer is undefined.
    if (std::isnan(p))
        return 0;
    return std::int32_t(std::clamp(p, double(std::numeric_limits<std::int32_t>::min()), double(std::numeric_limits<std::int32_t>::max())));
}

}
