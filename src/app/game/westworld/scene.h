#pragma once
// The westworld painter's parts: the cached meshes' builders and the numbers
// and texts each element is laid out from, separate from the drawing calls.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/game/mesh.h"
#include "app/game/westworld/westworld.h"

namespace game::westworld {

// Colours of a dark / light pair as mesh vertex colours.
mesh::Color pair_rgba(std::uint32_t dark, std::uint32_t light, float alpha, bool dark_look);
mesh::Color amber_rgba(float alpha);
gui::Hsla amber_hsla(float alpha);
// A round shadow of a `size` box centred on the point, no offset.
void shadow_disc(gui::Window& window, gui::Point centre, float size, gui::Hsla color, float blur);

// A straight stroke from a to b, half the width on each side.
void stroke(mesh::MeshBuilder& builder, mesh::Point a, mesh::Point b, float width, mesh::Color color);

// Rounded to whole pixels, halves away from zero, NaN as 0, saturated to 32 bits.
std::int64_t round_key(float value);
std::array<std::int64_t, 7> layout_key(Layout const& layout, std::uint64_t extra);

void build_grid(mesh::MeshBuilder& builder, float w, float h, bool dark);
void build_field(mesh::MeshBuilder& builder, world::mind::Minds const& minds, Layout const& layout, bool dark);
void build_dial_face(mesh::MeshBuilder& builder, Layout const& layout, size_t slots, bool dark);
// The face in the pieces the painter turns one by one: a slot's band, the rings (the same
// at any turn), and a run of the scale's marks; the face is all of them in this order.
inline constexpr int FACE_TICKS = 1440;
inline constexpr int FACE_TICK_RUN = 30;
void build_face_slot(mesh::MeshBuilder& builder, Layout const& layout, size_t slots, size_t slot, bool dark);
void build_face_rings(mesh::MeshBuilder& builder, Layout const& layout, bool dark);
void build_face_ticks(mesh::MeshBuilder& builder, Layout const& layout, int first, int last, bool dark);
void build_mark(mesh::MeshBuilder& builder, Layout const& layout, size_t slots, size_t slot, bool dark);
void build_wedge(mesh::MeshBuilder& builder, Layout const& layout, size_t slots, bool dark);
void build_bezel(mesh::MeshBuilder& builder, Layout const& layout, bool dark);
// The bezel in the three meshes it is drawn in, in order: its rims, its scale's ticks (all
// rectangles) and the rest.
void build_bezel_rims(mesh::MeshBuilder& builder, Layout const& layout, bool dark);
void build_bezel_ticks(mesh::MeshBuilder& builder, Layout const& layout, bool dark);
void build_bezel_head(mesh::MeshBuilder& builder, Layout const& layout, bool dark);
void build_marks(mesh::MeshBuilder& builder, Layout const& layout, size_t slots, bool dark);

// Where a path node sits on the floor.
gui::Point node_position(Layout const& layout, world::mind::FileNode const& node);
float glow_alpha(float heat, std::uint64_t now_ms);
// A faint glow's alpha to the nearest step: the steps lie below what the eye tells apart in
// a blurred glow, and a frame that stays on one redraws nothing under it.
inline constexpr float GLOW_ALPHA_STEP = 0.02f;
float stepped_alpha(float alpha, float step = GLOW_ALPHA_STEP);
// The glow at the dial's head: an 80 px disc blurred by 140. Its brightest pixel holds about
// 0.15 of it, some 35 levels of amber over the floor per unit of alpha, so its alpha steps by
// about one level there; past 2.5 sigmas from the disc it adds under a fifth of a level,
// and it is clipped there.
inline constexpr float HEAD_GLOW_SIZE = 80;
inline constexpr float HEAD_GLOW_BLUR = 140;
inline constexpr float HEAD_GLOW_STEP = 0.03f;
gui::Bounds head_glow_mask(gui::Point centre);

struct Numeral {
    std::string text;
    float theta { 0 };
};
// The degree labels on the visible arc of the dial, 5° apart.
std::vector<Numeral> degree_numerals(Layout const& layout, float angle);
// The visible arc's screen angles at radius R + 30: top and bottom.
std::pair<float, float> visible_arc(Layout const& layout);

// Slot texts.
std::string open_slot_label(size_t slot);
std::string card_header(size_t slot, size_t slots);
std::string tool_stats_label(world::mind::ToolStat const& tool, std::uint64_t now_ms);
// Calls of the tool in the last six minutes, 15 s per bucket, the newest last.
std::array<std::uint32_t, 24> sparkline(world::mind::Minds const& minds, std::string const& tool, std::uint64_t now_ms);

// Where a tool card goes: its top and the lowest line its rows may reach.
struct CardSpan {
    float top { 0 };
    float limit { 0 };
    bool shown { false };
};
CardSpan card_span(Layout const& layout, float theta, float slot_half, size_t rows, float ui);

// Player card texts.
gui::Point player_card_origin(Layout const& layout);
std::string player_title(Scene const& scene);
std::string event_number(std::uint64_t shown);
std::string queue_label(std::uint64_t queued);
std::string call_suffix(std::uint32_t repeats, std::uint32_t retargets);
std::string token_detail(std::uint64_t think, std::uint64_t out);

void paint_field_overlay(PaintArgs const& args, gui::Window& window);
void paint_numerals(PaintArgs const& args, gui::Window& window);
void paint_slots(PaintArgs const& args, gui::Window& window);
void paint_player_card(PaintArgs const& args, gui::Window& window);

}
