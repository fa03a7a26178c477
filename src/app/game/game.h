#pragma once
// What the five games share: the mode table, the per-frame summary every
// step and paint receives, the staged event, and the game interface.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/game/fx.h"
#include "app/shell/state.h"
#include "gui/app.h"
#include "gui/geometry.h"
#include "gui/window.h"
#include "world/mind.h"

namespace game {

struct ModeEntry {
    state::GameMode mode;
    std::string_view name; // the same in every language
    std::uint8_t music_theme;
};

inline constexpr std::array<ModeEntry, 5> MODES = { {
    { state::GameMode::Westworld, "Westworld", 0 },
    { state::GameMode::Factory, "Factory", 3 },
    { state::GameMode::Chips, "Chips", 1 },
    { state::GameMode::Rhythm, "Rhythm", 2 },
    { state::GameMode::Loom, "Loom", 3 },
} };

// The music preview buttons: label and theme.
inline constexpr std::array<std::pair<std::string_view, std::uint8_t>, 4> MUSIC_THEMES = { {
    { "Westworld", 0 }, { "Chips", 1 }, { "Rhythm", 2 }, { "Loom", 3 } } };

// The process-wide mode, read modulo 5 so a stray byte stays in the table.
ModeEntry const& current_mode();
// Stores the mode, sends its music theme and saves state.json.
void store_game_mode(state::GameMode mode);
// The same, but false (and nothing done) when it is already the current one.
bool switch_game_mode(state::GameMode mode);

struct ToolCall {
    std::string tool;
};
struct TokenDelta {
    std::uint64_t thinking { 0 };
    std::uint64_t output { 0 };
};

// One queued event of the game view.
struct GameEvent {
    std::variant<ToolCall, TokenDelta> kind;
    std::string detail;
    std::string creature;
    std::uint64_t variant { 0 };
    std::uint64_t tool_key { 0 };
    std::uint8_t flags { 0 };
    std::uint8_t group { 255 };
    std::uint32_t repeats { 1 };
    std::uint32_t distinct_details { 0 };
    // The feed's sequence number of the call; 0 for tokens.
    std::uint64_t seq { 0 };

    bool is_tokens() const { return std::holds_alternative<TokenDelta>(kind); }
    std::string_view tool() const
    {
        auto const* call = std::get_if<ToolCall>(&kind);
        return call ? std::string_view(call->tool) : std::string_view();
    }
};

struct StagedEvent {
    std::uint64_t serial { 0 };
    GameEvent event;
};

// The per-frame summary of the game view.
struct GameContext {
    std::optional<std::uint64_t> staged_tool_key;
    std::optional<world::mind::Identity> current_agent;
    std::optional<StagedEvent> current;
    std::uint64_t queued { 0 };
    std::uint64_t thinking_tokens { 0 };
    std::uint64_t output_tokens { 0 };
    std::uint64_t active_agents { 0 };
    float event_age { 0 };
    float event_progress { 1 };
    float heat { 0 };
    float covered { 0 };
    float top_inset { 0 };
    float bottom_inset { 0 };

    // The area the games lay out in: left of the card, between the overlays.
    gui::Bounds free_area(gui::Bounds const& floor) const;
};

class Game {
public:
    virtual ~Game() = default;
    // True while the game still animates.
    virtual bool step(world::mind::Minds const& activity, GameContext const& context, float dt) = 0;
    virtual void paint(gui::Bounds const& bounds, world::mind::Minds const& activity, GameContext const& context, fx::Effects& effects,
        gui::Window& window, gui::App& app)
        = 0;
};

}
