/*
 * Named colours are pairs of 0xRRGGBB constants, and the theme's darkness at the moment of the
 * call chooses between them, so nothing here holds state. One family goes through pick and yields
 * mesh colours, the other goes through the theme helpers and yields HSLA for the framework; in
 * both the caller supplies the alpha. A mesh colour is a finished value, so vertices built with it
 * keep the appearance that was active at build time.
 */
#pragma once
// The chips table's colours: dark / light pairs picked by the appearance, as
// premultiplied mesh colours and as HSLA for the framework.

#include <cstdint>

#include "app/game/mesh.h"
#include "app/kit/theme.h"
#include "gui/color.h"

namespace game::chips::palette {

// The narrowing casts keep the low byte after each shift, so 0x1E1D1A splits into 0x1E, 0x1D and
// 0x1A.
inline mesh::Color pick(std::uint32_t dark, std::uint32_t light, float alpha)
{
    std::uint32_t rgb = theme::is_dark() ? dark : light;
    return mesh::rgba(std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb), alpha);
}

inline mesh::Color card_top(float a) { return pick(0x1E1D1A, 0xFFFDFB, a); }
inline mesh::Color card_bottom(float a) { return pick(0x262420, 0xF9F6F1, a); }
inline mesh::Color card_edge(float a) { return pick(0x403D37, 0xDED6C9, a); }
inline mesh::Color card_line(float a) { return pick(0x35322E, 0xEDE6DC, a); }
inline mesh::Color card_ink(float a) { return pick(0xA9A49C, 0x766F65, a); }

inline mesh::Color paper(float a) { return pick(0x262420, 0xF9F6F1, a); }
inline mesh::Color paper_edge(float a) { return pick(0x1E1D1A, 0xFFFDFB, a); }
inline mesh::Color rule(float a) { return pick(0x403D37, 0xDED6C9, a); }
inline mesh::Color stud(float a) { return pick(0xA9A49C, 0x766F65, a); }
inline mesh::Color ring(float a) { return pick(0x35322E, 0xEDE6DC, a); }
inline mesh::Color ink(float a) { return pick(0xF8F5F1, 0x1A150F, a); }
inline mesh::Color cream(float a) { return pick(0x2D200A, 0xFFF2DC, a); }
inline mesh::Color brass(float a) { return pick(0xFFCB70, 0xC48D0E, a); }
// Gold has no dark and light pair; it uses the same value as gold_hsla.
inline mesh::Color gold(float a) { return mesh::rgba(0xF8, 0xBA, 0x3F, a); }

// HSLA forms for quads, shadows, texts and icons.
inline gui::Hsla hsla(std::uint32_t dark, std::uint32_t light, float a) { return theme::pair(dark, light, a); }
inline gui::Hsla strong_ink(float a) { return hsla(0xF8F5F1, 0x1A150F, a); }
inline gui::Hsla muted(float a) { return hsla(0x7C776F, 0x8E867B, a); }
inline gui::Hsla stud_text(float a) { return hsla(0xA9A49C, 0x766F65, a); }
inline gui::Hsla brass_text(float a) { return hsla(0xFFCB70, 0xC48D0E, a); }
inline gui::Hsla gold_hsla(float a) { return theme::rgb_to_hsla(0xF8BA3F, a); }

}
