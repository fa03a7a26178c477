#pragma once
// The four activity cards under the HUD counters: the newest calls, the call
// rate of the last six minutes, the most touched files and the busiest tools
// over time. Rebuilt every render from the activity state; no state of their own.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "gui/color.h"
#include "gui/div.h"
#include "gui/element.h"
#include "world/mind.h"

namespace game {

enum class CardKind : std::uint8_t { Stream = 0, Rate = 1, Files = 2, Grid = 3 };
inline constexpr std::array<CardKind, 4> CARD_KINDS = { CardKind::Stream, CardKind::Rate, CardKind::Files, CardKind::Grid };
inline constexpr std::uint8_t NO_CARD = 255;

std::string_view card_title(CardKind kind);
// The element id of the card's opener.
std::string_view card_opener_id(CardKind kind);

// One counter per 15 s of the last six minutes; index 23 is the newest slot.
using RateBins = std::array<std::uint32_t, 24>;
// An event's age in ms, 0 when it lies in the future.
inline std::uint64_t event_age(std::uint64_t at, std::uint64_t now_ms) { return now_ms > at ? now_ms - at : 0; }
void add_to_bins(RateBins& bins, std::uint64_t at, std::uint64_t now_ms);
RateBins rate_bins(world::mind::Minds const& minds, std::uint64_t now_ms);
// Only the ring events of that tool name.
RateBins tool_bins(world::mind::Minds const& minds, std::string_view tool, std::uint64_t now_ms);
// The largest counter, 1 when all are 0.
std::uint32_t bins_scale(RateBins const& bins);

// Read count + 2 × edit count.
inline std::uint64_t file_weight(world::mind::FileNode const& node) { return node.reads + 2ull * node.writes; }
// Non-directory nodes, heaviest first, equal weights in the state's order.
std::vector<world::mind::FileNode const*> hot_files(world::mind::Minds const& minds);
// Tallies, most used first, equal counts in order of first use.
std::vector<world::mind::ToolStat const*> busiest_tools(world::mind::Minds const& minds);

// Card colours, dark / light.
gui::Hsla amber();
gui::Hsla empty_slot();
gui::Hsla muted_text();
gui::Hsla secondary_text();
gui::Hsla strong_text();
gui::Hsla file_track();
gui::Hsla file_fill();

// The amber at `base` + `gain` × share, or the empty slot colour for a zero count.
gui::Hsla slot_color(std::uint32_t count, std::uint32_t scale, float base, float gain);

gui::AnyElement render_side_card(gui::AnyElement body, gui::AnyElement opener, CardKind kind);
gui::AnyElement card_body(CardKind kind, world::mind::Minds const& minds, std::uint64_t now_ms);
gui::Div stream_row(world::mind::Minds const& minds, world::mind::Event const& event, bool newest, std::uint64_t now_ms);
gui::Div rate_bar(std::uint32_t count, std::uint32_t scale);
gui::Div hot_file_row(world::mind::FileNode const& node, std::uint64_t scale);
gui::Div tool_time_row(world::mind::Minds const& minds, world::mind::ToolStat const& tool, std::uint64_t now_ms);
gui::Div tool_time_cell(std::uint32_t count, std::uint32_t scale);
// The monospace font from the settings.
gui::Div& with_mono(gui::Div& element);
// A one-line text cut with "…" at its end when it does not fit.
gui::Div line_text(std::string text, gui::Hsla color);

}
