#include "app/game/game.h"

#include <algorithm>

#include "app/workspace/workspace.h"
#include "sound/engine.h"

namespace game {

ModeEntry const& current_mode() { return MODES[workspace::current_game_mode() % MODES.size()]; }

void store_game_mode(state::GameMode mode)
{
    auto byte = static_cast<std::uint8_t>(mode);
    workspace::set_current_game_mode(byte);
    sound::set_music_theme(MODES[byte % MODES.size()].music_theme);
    // A damaged state.json gives the defaults, which are then saved with the new mode.
    auto saved = state::load();
    saved.game_mode = mode;
    (void)state::save(saved); // a failure is logged there
}

bool switch_game_mode(state::GameMode mode)
{
    if (current_mode().mode == mode)
        return false;
    store_game_mode(mode);
    return true;
}

gui::Bounds GameContext::free_area(gui::Bounds const& floor) const
{
    float width = floor.size.width * (1 - std::clamp(covered, 0.0f, 1.0f));
    float height = std::max(floor.size.height - top_inset - bottom_inset, 0.0f);
    return { { floor.origin.x, floor.origin.y + top_inset }, { width, height } };
}

}
