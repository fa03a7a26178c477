#pragma once
// The login and profile modals drawn over the main window: each fades over
// its ramp and closes by its button, its backdrop or Escape.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/feed/entity.h"
#include "app/hub/hub.h"
#include "app/workspace/workspace.h"
#include "gui/div.h"
#include "gui/element.h"
#include "gui/window.h"

namespace modal {

inline constexpr char const* TERMS_ADDRESS = "https://tarvel.dev/terms";
inline constexpr char const* PRIVACY_ADDRESS = "https://tarvel.dev/privacy";

using Closer = std::function<void(gui::Window&, gui::App&)>;

// The scrim and panel of each modal at eased progress `p`; `close` serves the
// close button, the backdrop and Escape.
gui::Div login_overlay(gui::Entity<hub::Hub> const& hub, gui::FocusHandle const& focus, float p, Closer close, gui::Window& window, gui::App& app);
gui::Div profile_overlay(std::optional<gui::Entity<feed::LiveFeed>> const& feed, gui::Entity<hub::Hub> const& hub, std::string const& label,
    gui::FocusHandle const& focus, float p, Closer close, gui::Window& window, gui::App& app);

// The profile overlay first when it shows, then the login overlay above it.
std::vector<gui::AnyElement> render_login_modal(workspace::Workspace& w, gui::Window& window, gui::Context<workspace::Workspace>& cx);

}
