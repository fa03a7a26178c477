#pragma once
// Small rules of the side views' listeners that stand on their own: the
// preferences' volume steppers and the ranks' entry links.

#include <string_view>

#include "gui/app.h"

namespace side_views {

// The level one step down or up: the nearest multiple of 0.1 to v - 0.1 or
// v + 0.1 (halves away from zero), the upper step at most 1.0.
float level_step(float level, bool up);

// Entry links open only over https; true when one was opened.
bool open_entry_link(std::string_view url, gui::App& app);

}
