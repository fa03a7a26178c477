#pragma once
// Pixel-art people for the theatre: the seed of a user id, 16 by 16 cell
// grids merged into rectangles, and the colour modes a sprite is painted in.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace ranks {

struct PixelRect {
    std::uint8_t x { 0 };
    std::uint8_t y { 0 };
    std::uint8_t w { 0 };
    std::uint8_t h { 0 };
    std::uint32_t rgb { 0 }; // 0x00RRGGBB
    bool operator==(PixelRect const&) const = default;
};

inline constexpr int GRID = 16;
// A figure grid: a colour per filled cell.
using CellGrid = std::array<std::array<std::optional<std::uint32_t>, GRID>, GRID>;

struct SpriteMode {
    enum class Kind : std::uint8_t { Normal = 0, Grey = 1, Tint = 2 };
    Kind kind { Kind::Normal };
    std::uint8_t amount { 0 };
    std::uint32_t tint { 0 };
};

// The SplitMix64 finaliser.
std::uint64_t mix(std::uint64_t z);
// FNV-1a 64 of the id's bytes, then one SplitMix64 step.
std::uint64_t avatar_seed(std::string_view user_id);
// Row by row, each new rectangle grows right, then down over same-coloured uncovered cells.
std::vector<PixelRect> sprite_from_grid(CellGrid const& grid);
// The empty cells next to a filled one (up, down, left, right), colour 0.
CellGrid outline_grid(CellGrid const& grid);
// The colour a rect is painted in under a mode.
std::uint32_t sprite_colour(std::uint32_t rgb, SpriteMode mode);

}
