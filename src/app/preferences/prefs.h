#pragma once
// The persisted preferences in memory and on disk: one process-wide
// `state::Prefs` that the pages read, rewritten into `state.json` on every
// change, and the sound levels inside it, which also go to the sound engine.

#include <cstdint>
#include <functional>

#include "app/shell/state.h"

namespace gui {
class App;
}

namespace preferences {

// The preferences in force; the defaults while none were set.
state::Prefs current_prefs(gui::App& app);
state::Levels sound_levels(gui::App& app);

// Applies the change to the preferences in force, then replaces the `prefs` of
// `state.json` with them, keeping the rest of the file as it is on disk. A
// failed write is dropped: the new values hold until the program ends.
void update_prefs(std::function<void(state::Prefs&)> const& change, gui::App& app);
// The same for the sound levels, which then go to the sound engine.
void apply_sound_prefs(std::function<void(state::Levels&)> const& change, gui::App& app);

// One step of a level row: the nearest tenth below or above, within 0..1.
float level_step_down(float level);
float level_step_up(float level);
// A level as a whole percentage (halves away from zero; NaN gives 0).
std::int32_t level_percent(float level);

}
