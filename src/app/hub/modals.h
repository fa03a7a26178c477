#pragma once
// The login and profile modals drawn over the main window: each fades over
// its ramp and closes by its button, its backdrop or Escape.

#include <vector>

#include "app/workspace/workspace.h"
#include "gui/element.h"
#include "gui/window.h"

namespace modal {

inline constexpr char const* TERMS_ADDRESS = "https://tarvel.dev/terms";
inline constexpr char const* PRIVACY_ADDRESS = "https://tarvel.dev/privacy";

// The profile overlay first when it shows, then the login overlay above it.
std::vector<gui::AnyElement> render_login_modal(workspace::Workspace& w, gui::Window& window, gui::Context<workspace::Workspace>& cx);

}
