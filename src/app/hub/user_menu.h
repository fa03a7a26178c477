#pragma once
// The account entry of the sidebar: nothing while loading, the log-in button
// when signed out, else the user button and its menu popover.

#include "app/hub/chip_menu.h"
#include "gui/element.h"
#include "gui/window.h"

namespace hub::user_menu {

gui::AnyElement render(chip::Chip& chip, gui::Window& window, gui::Context<chip::Chip>& cx);

}
