#pragma once
// The feed's side of the game view's tool stream: new tool events pulled from
// the creature minds, folded into lines with counts, and token entries.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <variant>

#include "world/mind.h"

namespace feed {

struct ToolEvent {
    std::string tool;
    std::string target;
    world::mind::Identity who;
    size_t tool_index { 0 };
    bool write { false };
    std::uint8_t group { 255 };
    friend bool operator==(ToolEvent const&, ToolEvent const&) = default;
};

struct ToolEntry {
    ToolEvent event;
    std::uint32_t count { 1 };
    std::uint32_t changes { 0 };
    friend bool operator==(ToolEntry const&, ToolEntry const&) = default;
};

struct TokenEntry {
    std::uint64_t thinking { 0 };
    std::uint64_t output { 0 };
    friend bool operator==(TokenEntry const&, TokenEntry const&) = default;
};

using StreamEntry = std::variant<ToolEntry, TokenEntry>;

// The stream state a game view keeps.
struct StreamState {
    std::optional<size_t> focus_tool;
    std::deque<StreamEntry> stream;
    std::uint64_t seen { 0 };
    std::uint64_t output_mark { 0 };
    std::uint64_t thinking_mark { 0 };
    bool primed { false };
};

// Walks minds events from `cursor`; returns the next event whose tool is indexed.
std::optional<ToolEvent> map_tool_events(std::deque<world::mind::Event>::const_iterator& cursor, std::deque<world::mind::Event>::const_iterator end,
    world::mind::Minds const& minds);

void push_stream_entry(StreamState& state, StreamEntry entry);

// Pulls what is new since the previous pull. `output` and `thinking` are the
// session's totals (0 without a session). Returns whether the view should re-render.
bool pull_tool_events(StreamState& state, world::mind::Minds const& minds, std::uint64_t output, std::uint64_t thinking);

}
