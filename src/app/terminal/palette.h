#pragma once
// The terminal's colours: the two 16-colour tables, the xterm cube and grey
// ramp, the fixed values answered to colour queries, and the resolution of a
// cell's colour to what the grid draws.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "gui/color.h"
#include "term/cell.h"

namespace terminal {

using ColorOverrides = std::array<std::optional<term::Rgb>, term::color_count>;

// 0xRRGGBB of a base colour 0..15 in the dark or light table.
std::uint32_t base_color(unsigned index, bool dark);
// 0xRRGGBB of an indexed colour 0..255 (tables, cube, grey ramp).
std::uint32_t indexed_color(unsigned index, bool dark);
// What a colour query for `index` is answered with; fixed values, whatever
// the application redefined.
term::Rgb reply_color(std::size_t index, bool dark);

gui::Hsla rgb_hsla(term::Rgb rgb, float alpha = 1.0f);
// A cell colour as the grid draws it, with the application's overrides.
gui::Hsla resolve_color(term::Color color, ColorOverrides const& overrides, bool dark);

}
