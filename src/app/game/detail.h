#pragma once
// The body of the detail panel: the full version of one activity card.

#include <cstdint>
#include <string>

#include "app/game/side_panel.h"
#include "gui/element.h"
#include "world/mind.h"

namespace game {

struct RateStats {
    std::uint32_t peak { 0 };
    float average { 0 };
    std::uint64_t six_minutes { 0 };
    std::uint64_t session { 0 };
};
RateStats rate_stats(world::mind::Minds const& minds, std::uint64_t now_ms);
// "3 / 15s"; the average with one decimal.
std::string per_slot(std::string value);

gui::AnyElement render_detail_cards(CardKind kind, world::mind::Minds const& minds);
gui::AnyElement detail_stat(std::string label, std::string value);
gui::Div detail_rate_bar(std::uint32_t count, std::uint32_t scale);
gui::Div detail_grid_cell(std::uint32_t count, std::uint32_t scale);

}
