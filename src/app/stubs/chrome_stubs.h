#pragma once
// Stand-ins for what the chrome draws of views that do not exist yet: the tab
// pages, the sidebar's quick file search and the sound flags of the
// preferences. Each is the least the chrome
// needs: an empty page, nothing, or the value the preferences would hold.

#include <functional>
#include <optional>
#include <string>

#include "app/state.h"
#include "gui/app.h"
#include "gui/element.h"

namespace chrome_stubs {

// The page of a tab whose view cannot draw yet.
gui::AnyElement tab_page(state::Tab tab);

// The sound flags of the preferences; both on while none are loaded.
state::Levels sound_levels(gui::App& app);
// Edits the sound levels: the preferences in memory, `state.json` and the engine.
void apply_sound_prefs(std::function<void(state::Levels&)> const& edit, gui::App& app);

}
