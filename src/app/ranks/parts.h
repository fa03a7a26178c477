#pragma once
// The figure part libraries the avatar generator draws from, each a list of
// rectangles on the 16 by 16 grid, built once from character maps.

#include <cstdint>
#include <vector>

#include "app/ranks/avatar.h"

namespace ranks::parts {

using Part = std::vector<PixelRect>;

struct Library {
    std::vector<Part> bodies;    // 2
    std::vector<Part> legwear;   // 10
    std::vector<Part> shoes;     // 10
    std::vector<Part> tops;      // 72
    std::vector<Part> outerwear; // 48
    std::vector<Part> beards;    // 4
    std::vector<Part> hairstyles; // 12
    std::vector<Part> hats;      // 36
    Part crown;
    std::vector<Part> props;     // 11
    Part glasses;
};

Library const& library();

// Colours the skin and hair layers are drawn in, replaced per figure.
inline constexpr std::uint32_t SKIN_LIGHT = 0xdec5a6;
inline constexpr std::uint32_t SKIN_SHADE = 0xa59077;
inline constexpr std::uint32_t HAIR_LIGHT = 0x9c805f;
inline constexpr std::uint32_t HAIR_SHADE = 0x6f5a42;

struct Pair {
    std::uint32_t light;
    std::uint32_t shade;
};
inline constexpr Pair SKIN_TONES[8] = { { 0xdec5a6, 0xa59077 }, { 0xc2a68a, 0x977a5c }, { 0x9a7f5b, 0x68563d }, { 0x765a42, 0x523d2b },
    { 0xe9d7c4, 0xbca691 }, { 0xb2956d, 0x886f4e }, { 0x50976a, 0x3e7a54 }, { 0xa5c4dd, 0x7795b1 } };
inline constexpr Pair HAIR_COLOURS[11] = { { 0x9c805f, 0x6f5a42 }, { 0xba803b, 0x916430 }, { 0xdbd0ae, 0xb9ae8b }, { 0x595959, 0x474747 },
    { 0xe1e1e1, 0xc4c4c4 }, { 0x383435, 0x292526 }, { 0xe199b9, 0xb3708f }, { 0x81add5, 0x5c85ab }, { 0xbba9d9, 0x9180b2 }, { 0x98d0b5, 0x6aa38b },
    { 0xc35f56, 0x92423e } };

}
