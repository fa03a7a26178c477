#pragma once
// The floating terminal card of the dashboard page: its rectangle from the
// resting size, maximize and fold progress, the header with the program
// label and buttons, the body that keeps the terminal at its target size
// during animations, and the resize grips. The workspace keeps the card's
// persistent state and runs its commands.

#include <functional>
#include <optional>
#include <string_view>

#include "app/kit/motion.h"
#include "app/shell/state.h"
#include "gui/div.h"

namespace terminal {

class Terminal;

// What the workspace keeps for the card and the page writes into it.
struct CardState {
    state::CardRect card;
    bool card_open { true };
    bool card_maximized { false };
    motion::Spring card_switch_spring { motion::Spring::create(1, 2573.84f, 101.466f) };
    std::optional<gui::EntityId> card_terminal_id;
    // Written by the dashboard page during its layout.
    gui::Size page;
    gui::Bounds toggle_button; // width 0 while no button was measured
    gui::Point page_origin;
};

// The card's commands, run by the workspace.
struct CardCommands {
    std::function<void(gui::Window&, gui::App&)> toggle_maximize;
    std::function<void(gui::Window&, gui::App&)> fold;
    std::function<void(gui::Window&, gui::App&)> close;
    // A drag of a grip ended (0 left, 1 bottom, 2 corner).
    std::function<void(gui::Window&, gui::App&)> resize_ended;
};

// The grip a resize drag carries.
struct CardGrip {
    int kind { 0 };
};

// The resting size for a page: `card` × room, at least 360 × 220, at most the room.
gui::Size resting_size(gui::Size page, state::CardRect card);

struct CardGeometry {
    gui::Bounds rect; // in page coordinates
    float fly { 0 };  // S: 0 unless the card flies into the toggle button
    bool flies { false };
    float radius { 14 };
};
// The animated rectangle for fold progress v and maximize progress m.
CardGeometry card_geometry(gui::Size page, state::CardRect card, float v, float m, gui::Bounds toggle_button, gui::Point page_origin,
    bool reduce_motion);

gui::AnyElement render_terminal_card(CardState& card, CardCommands const& commands, gui::Entity<Terminal> const& terminal,
    std::optional<std::string_view> agent, gui::Window& window, float v, float m, gui::App& app);

}
