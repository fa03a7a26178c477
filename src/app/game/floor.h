#pragma once
// The parts of the Game tab around the games: the mode picker buttons, one
// floor layer per visible mode page (its canvas paints the page's game), the
// invisible canvases that measure the overlays, and the progressive blur at
// the floor's bottom edge.

#include <array>
#include <cstdint>
#include <memory>

#include "app/kit/edge.h"
#include "app/game/game.h"
#include "app/game/games.h"
#include "app/kit/motion.h"
#include "gui/app.h"
#include "gui/canvas.h"
#include "gui/div.h"

namespace game {

// Blur radius, inner and outer share: the tallest strip is the least blurred.
inline constexpr std::array<edge::Band, 6> BLUR_STRIPS = { {
    { 2.6667f, 0.7333f, 0.88f },
    { 4.6188f, 0.5867f, 0.7333f },
    { 5.9628f, 0.44f, 0.5867f },
    { 7.0553f, 0.2933f, 0.44f },
    { 8.0f, 0.1467f, 0.2933f },
    { 8.8443f, 0.0f, 0.1467f },
} };

using PageRecord = motion::PageFrame<state::GameMode>;
using SharedGames = std::shared_ptr<Games>;
using SharedActivity = std::shared_ptr<world::mind::Minds const>;
using HeightCell = std::shared_ptr<float>;

// Runs on a picker click: stores the mode, sends its music theme, saves
// state.json and re-renders the view; nothing when it is already shown.
bool set_game_mode(state::GameMode mode, gui::App& app, gui::EntityId view);

gui::Div render_mode_picker(ModeEntry const& entry, size_t index, state::GameMode current, gui::Window& window, gui::EntityId view);

struct FloorPaint {
    GameContext context;
    SharedActivity activity;
    SharedGames games;
    bool next_frame { false };
    state::GameMode mode { state::GameMode::Westworld };
};
void paint_floor(FloorPaint const& floor, gui::Bounds bounds, gui::Window& window, gui::App& app);
gui::Div page_floor_canvas(PageRecord const& page, size_t index, SharedActivity activity, SharedGames games, GameContext const& context,
    bool animating, size_t last);

// Writes its parent's height into the cell; a change re-renders the view.
void measure_height(HeightCell const& cell, gui::EntityId view, gui::Bounds bounds, gui::Window& window);
gui::Canvas measure_canvas(HeightCell cell, gui::EntityId view);

gui::Div edge_blur_strip(edge::Band const& strip, edge::Edge at);

}
