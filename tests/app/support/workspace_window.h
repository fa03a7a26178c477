#pragma once
// The program's main window in this process: the workspace with its chrome,
// the default keys bound, 1280 × 800 without motion; and a test that drives it
// with real X input.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/chrome/chrome.h"
#include "app/kit/assets.h"
#include "app/kit/fonts.h"
#include "app/shell/keymap.h"
#include "app/workspace/project.h"
#include "app/workspace/workspace.h"
#include "gui/gui.h"

#include "app/state_env.h"
#include "app/support/window_run.h"
#include "app/support/xdo.h"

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
inline terminal::Terminal const& first_terminal(gui::Window& w) { return first_project(w).active_record()->terminal.read(w.app()); }
// Where the element was laid out last frame, if it was.
inline std::optional<gui::Bounds> layout_bounds(gui::Window& w, gui::ElementId const& id) { return w.layout_snapshot().bounds_of(id); }
// The same where the element must be there: the test fails when it is not.
inline gui::Bounds bounds(gui::Window& w, gui::ElementId const& id)
{
    auto b = layout_bounds(w, id);
    EXPECT_TRUE(b) << "no element " << id.name;
    return b.value_or(gui::Bounds {});
}

// The SDL platform, a temporary home whose shell is a plain sh, and a script of
// steps that each wait for their condition on the window, then act on it.
struct XdoScript {
    base::Result<std::unique_ptr<gui::Platform>> platform { xdo::available() ? gui::Platform::sdl() : base::err("xdotool is missing") };
    test_env::TempHome home;
    std::vector<window_run::Step> steps;

    XdoScript()
    {
        home.env().set("SHELL", "/bin/sh");
        home.env().set("ENV", "");
    }
    void step(std::function<bool(gui::Window&)> until, std::function<void(gui::Window&)> act)
    {
        steps.push_back({ 1, [until = std::move(until)](gui::App&, gui::Window& w) { return until(w); }, [act = std::move(act)](gui::App&, gui::Window& w) { act(w); } });
    }
    // Opens the workspace where xdotool reaches it and walks the script: true when
    // every step came within `limit` of the one before.
    bool run(std::chrono::milliseconds limit)
    {
        window_run::Options options;
        options.limit = limit;
        return window_run::run(*platform, [](gui::App& app) -> gui::Window& { return open_workspace(app, true); }, std::move(steps), options);
    }
};

}
