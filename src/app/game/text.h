#pragma once
// Short texts of agent activity that read the same everywhere in the Game tab:
// labels, front-cut paths, ages, counts, tool verbs and the agent badge.

#include <cstdint>
#include <string>
#include <string_view>

#include "gui/element.h"
#include "world/mind.h"

namespace game {

// Every C0 and C1 control character becomes a space.
std::string sanitize_label(std::string_view text);
// At most `max` characters: "…" and the last max − 1 when longer.
std::string ellipsize_front(std::string_view text, size_t max);
// "-12s", "-3m", "-2h" in the interface language; a future time is "-0s".
std::string age_label(std::uint64_t at_ms, std::uint64_t now_ms);
// 999, 1.0k, 1.5M.
std::string compact_count(std::uint64_t n);
// "[seek] src/main": the verb of the tool's group, none for reads and edits.
std::string tool_verb(std::uint8_t group, std::string_view detail);
inline std::string tool_verb(world::mind::Event const& event) { return tool_verb(event.group, event.key); }
// A dot in the agent's colour and its name, cut at the end.
gui::AnyElement agent_badge(world::mind::Identity const& who, float width);

}
