#pragma once
// The floating terminal card of the dashboard page: its rectangle from the
// resting size, maximize and fold progress, the header with the program
// label and buttons, the body that keeps the terminal at its target size
// during animations, and the resize grips. The workspace keeps the card's
// persistent state and runs its commands.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "app/kit/motion.h"
#include "app/shell/state.h"
#include "gui/div.h"

namespace terminal {

class Terminal;

// What the workspace keeps for the card. The cells are written while the
// dashboard paints and read by the next render.
struct CardState {
    state::CardRect card;
    bool card_open { true };
    bool card_maximized { false };
    motion::Spring card_switch_spring { motion::Spring::create(1, 2573.84f, 101.466f) };
    std::optional<gui::EntityId> card_terminal_id;
    std::shared_ptr<gui::Size> page { std::make_shared<gui::Size>() }; // width 0 before the first layout
    std::shared_ptr<gui::Point> page_origin { std::make_shared<gui::Point>() };
    std::shared_ptr<gui::Bounds> toggle_button { std::make_shared<gui::Bounds>() }; // width 0 while unmeasured
};

// The card's commands, run by the workspace.
struct CardCommands {
    std::function<void(gui::Window&, gui::App&)> toggle_maximize;
    std::function<void(gui::Window&, gui::App&)> fold;
    std::function<void(gui::Window&, gui::App&)> close;
    // A drag of one of the grips ended.
    std::function<void(gui::Window&, gui::App&)> resize_ended;
};

// The grip a resize drag carries; the dashboard's drag listener resizes the card.
enum class CardGrip : std::uint8_t { Left, Bottom, Corner };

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
