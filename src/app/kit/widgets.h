#pragma once
// The shared widgets every view builds its controls from: buttons in four
// styles, icon buttons, modal, empty state, pane header, initials avatar, the
// icon elements and the surfaces. Each returns an element the caller completes
// with children, ids and click handlers.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/kit/icon.h"
#include "gui/div.h"

namespace ui {

// Corner radii: multiples of 1 ÷ 1.13.
constexpr float RADIUS_SMALL = 10.6195f;
constexpr float RADIUS_BUTTON = 17.6991f;
constexpr float RADIUS_OVERLAY = 23.0088f;
constexpr float RADIUS_PANEL = 24.7788f;

gui::AnyElement icon(Icon icon, float size, gui::Hsla color);
// An embedded SVG by path, drawn in one colour (`color`) or in its own colours (none).
gui::AnyElement svg_asset(std::string path, float size, std::optional<gui::Hsla> color);
std::optional<gui::AnyElement> brand_icon(std::string_view name, gui::Hsla color, float size);
gui::AnyElement agent_icon(std::optional<std::string_view> agent, float size);

gui::Div text_button_base(gui::ElementId id);
// `plain` picks the plain style; clear gives the strong (filled) one.
gui::Div button(gui::ElementId id, bool plain);
gui::Div secondary_button(gui::ElementId id);
gui::Div row_button(gui::ElementId id);
gui::Div bordered_button(gui::ElementId id);
gui::Div control_button(gui::ElementId id, bool selected, gui::Window& window);
gui::Div tab_button(gui::ElementId id, bool selected, gui::Window& window);
gui::Div icon_button(gui::ElementId id, Icon icon, unsigned token, gui::Window& window);

// A control Tab reaches: it takes a focus of its own (kept under `id`), shows the focus
// ring while the keyboard brought the focus there, and Enter or Space runs `activate`.
gui::Div& keyboard_control(gui::Div& control, gui::ElementId const& id, std::function<void(gui::Window&, gui::App&)> activate, gui::Window& window);
// The ring's colour in the current appearance.
gui::Hsla focus_ring_color();

// The scrim with the panel; `close` runs on a left press outside the panel.
gui::Div modal(gui::ElementId id, unsigned token, gui::Div content, float opacity, std::function<void(gui::Window&, gui::App&)> close);
gui::Div empty_state(Icon icon, std::string message);
gui::Div pane_header(Icon icon, std::string text);
gui::Div avatar_initials(std::string_view name, float size);

// Surfaces.
gui::Div& panel_surface(gui::Div& container, unsigned token);
gui::Div panel_surface(gui::Div&& container, unsigned token);

}

namespace theme {

gui::Div card_surface();
gui::Div inset_overlay();
// The floating card of the terminal and the floating panel of its find bar.
gui::Div& floating_card(gui::Div& element);
gui::Div& floating_panel(gui::Div& element);
// Popovers and menus floating over the views.
gui::Div& popover_surface(gui::Div& element);
// The git views' popover look (branch and people popovers).
gui::Div& panel_surface(gui::Div& element);

}
