#pragma once
// Stand-ins for what the chrome draws of views that do not exist yet: the tab
// pages and the sidebar's quick file search. Each is the least the chrome
// needs: an empty page or nothing.

#include <functional>
#include <optional>
#include <string>

#include "app/shell/state.h"
#include "gui/app.h"
#include "gui/element.h"

namespace chrome_stubs {

// The page of a tab whose view cannot draw yet.
gui::AnyElement tab_page(state::Tab tab);

}
