#pragma once
// The block over the game floor: the view title, the agent line, seven live
// counters of the terminal's activity and the strip of four activity cards.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "gui/element.h"
#include "hive/session.h"
#include "world/mind.h"

namespace game {

struct HudCounts {
    std::uint64_t agents { 0 };
    std::uint64_t tools { 0 };
    std::uint64_t calls { 0 };
    std::uint64_t files { 0 };
    std::uint64_t edits { 0 };
    std::uint64_t thinking { 0 };
    std::uint64_t output { 0 };
};
HudCounts hud_counts(world::mind::Minds const& minds, hive::session::Summary const* session, std::uint64_t now_ms);
// The session's title; without one, the waiting text while no agent has called
// a tool in the last minute, and nothing while agents are at work.
std::string agent_line(hive::session::Summary const* session, std::uint64_t active_agents);
// The wall clock in Unix milliseconds, 0 before 1970.
std::uint64_t wall_millis();

gui::AnyElement hud_stat(std::string label, std::string value);
gui::AnyElement render_hud(std::string title, world::mind::Minds const& minds, hive::session::Summary const* session,
    std::optional<gui::AnyElement> extra, std::array<gui::AnyElement, 4> openers);

}
