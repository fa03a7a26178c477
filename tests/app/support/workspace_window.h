#pragma once
// The program's main window in this process: the workspace with its chrome,
// the default keys bound, 1280 × 800 without motion.

#include "app/chrome/chrome.h"
#include "app/kit/assets.h"
#include "app/kit/fonts.h"
#include "app/shell/keymap.h"
#include "app/workspace/project.h"
#include "app/workspace/workspace.h"
#include "gui/gui.h"

namespace workspace_window {

inline gui::Window& open_workspace(gui::App& app, bool visible)
{
    app.set_asset_source(assets::source());
    app.set_reduce_motion(true);
    (void)theme::register_embedded_fonts();
    app.bind_keys(keymap::default_bindings());
    gui::OpenWindowOptions options;
    options.platform.size = { 1280, 800 };
    options.platform.visible = visible;
    auto& window = app.open_window<workspace::Workspace>(options, [](gui::Window& w, gui::Context<workspace::Workspace>& cx) { return workspace::Workspace::create(w, cx); });
    chrome::install(window);
    return window;
}

inline workspace::Workspace const& workspace_of(gui::Window& w) { return gui::Entity<workspace::Workspace>(w.root_view().slot()).read(w.app()); }
inline project::Project const& first_project(gui::Window& w) { return workspace_of(w).projects().at(0).read(w.app()); }

}
