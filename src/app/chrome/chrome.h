#pragma once
// The main window's chrome around the views: the root layers, the sidebar with
// its project list and drag reordering, the dashboard header and page, the
// welcome screen and the Alt+Tab switcher overlay. Everything reads the
// workspace afresh on each render; the only state kept here is element state
// (springs, measured widths) under the ids the views draw.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/state.h"
#include "app/workspace/workspace.h"
#include "gui/div.h"
#include "gui/element.h"

namespace chrome {

using Cx = gui::Context<workspace::Workspace>;

// The root element: body (sidebar, dashboard page), the switcher overlay, the
// modal layer and the toasts, with the window-wide key handling.
gui::AnyElement render_root(workspace::Workspace& w, gui::Window& window, Cx& cx);

// Sidebar.
gui::AnyElement render_sidebar(workspace::Workspace& w, gui::Window& window, Cx& cx);
gui::AnyElement render_sidebar_projects(workspace::Workspace& w, size_t index, gui::EntityId project, gui::Window& window, Cx& cx);
gui::Div section_label(std::string text);

// Dashboard.
gui::AnyElement render_dashboard_page(workspace::Workspace& w, gui::Window& window, Cx& cx);
gui::AnyElement render_dashboard_header(workspace::Workspace& w, std::string const& label, std::optional<std::string_view> agent, gui::Window& window, Cx& cx);
gui::AnyElement render_welcome(gui::Window& window, Cx& cx);

// The switcher overlay; none while the switcher is closed.
std::optional<gui::AnyElement> render_switcher_overlay(workspace::Workspace& w, gui::Window& window, Cx& cx);

// One row of the switcher: the workspace's entry with what the overlay shows.
struct SwitcherRow {
    workspace::SwitcherEntry entry;
    std::string project_name;
    std::optional<std::string> agent;
};
std::vector<SwitcherRow> switcher_rows(workspace::Workspace const& w, gui::App& app);
// "Alt+Tab next · Alt+Shift+Tab back · release Alt to switch · Escape cancel".
std::string switcher_hint();

// The agent id detected in a terminal, none when no agent tool runs.
std::optional<std::string> agent_of(terminal::Terminal const& terminal);

// Geometry rules of the dashboard floor.
// The share of the floor's width the open card covers (0..1); `floor_width`
// <= 0 gives the stored width share.
float card_cover(float floor_width, float card_w);
// +1 when `tab` lies at or after `previous` in the tab order, else -1.
float slide_direction(state::Tab tab, state::Tab previous);

// Whether closing this project ends something other than idle shells.
bool runs_other_than_shell(project::Project const& project, gui::App& app);

}

namespace chrome {

// Draws the window's root workspace through `render_root` from the next frame on.
void install(gui::Window& window);

}
