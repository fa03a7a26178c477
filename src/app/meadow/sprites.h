#pragma once
// The meadow's pixel art: tiles and standing objects as lists of solid
// rectangles, built once from small character maps of our own.

#include <cstdint>
#include <span>
#include <vector>

namespace meadow {

struct SpriteRect {
    std::uint8_t x { 0 };
    std::uint8_t y { 0 };
    std::uint8_t width { 0 };
    std::uint8_t height { 0 };
    std::uint32_t color { 0 }; // 0x00RRGGBB
    friend bool operator==(SpriteRect const&, SpriteRect const&) = default;
};

struct Sprite {
    std::vector<SpriteRect> rects;
    std::uint8_t width { 16 };
    std::uint8_t height { 16 };
};

struct SpriteSet {
    Sprite tuft;
    Sprite flower[4];
    Sprite path[13];
    Sprite water[13];
    Sprite bed[4];
    Sprite tree[7];
    Sprite shrub[4];
    Sprite rock[2];
    Sprite sunflower;
    Sprite hive;
    Sprite queen;
};

// Built on first use and kept for the life of the process.
SpriteSet const& sprites();

inline constexpr std::uint32_t GROUND_COLOR = 0x8DC078;
inline constexpr std::uint32_t OUTLINE_COLOR = 0x3D2A32;

}
