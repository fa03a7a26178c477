#pragma once
// The westworld game: its state, stepped by the agents' tool calls and painted as meshes.

#include "app/game/game.h"

namespace game::westworld {

class Westworld final : public Game {
public:
    bool step(world::mind::Minds const&, GameContext const&, float) override { return false; }
    void paint(gui::Bounds const&, world::mind::Minds const&, GameContext const&, fx::Effects&, gui::Window&, gui::App&) override { }
};

}
