#pragma once
// One state of each of the five games and their effect list, per game view.

#include "app/game/chips/chips.h"
#include "app/game/factory/factory.h"
#include "app/game/fx.h"
#include "app/game/loom/loom.h"
#include "app/game/rhythm/rhythm.h"
#include "app/game/westworld/westworld.h"

namespace game {

struct Games {
    westworld::Westworld westworld;
    factory::Factory factory;
    chips::Chips chips;
    rhythm::Rhythm rhythm;
    loom::Loom loom;
    fx::Effects effects;

    Game& game(state::GameMode mode)
    {
        switch (mode) {
        case state::GameMode::Westworld:
            return westworld;
        case state::GameMode::Factory:
            return factory;
        case state::GameMode::Chips:
            return chips;
        case state::GameMode::Rhythm:
            return rhythm;
        case state::GameMode::Loom:
            break;
        }
        return loom;
    }
};

}
