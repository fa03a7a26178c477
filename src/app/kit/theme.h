#pragma once
// The palette: the dark/light appearance flag, 105 colour tokens, ten shadow
// levels, the colour conversions and blends every view draws with, and the
// program's one easing curve.

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "gui/color.h"
#include "app/shell/settings.h"
#include "gui/platform.h"
#include "gui/style.h"

namespace theme {

// 1 dark, 0 light; written only by set_appearance.
extern std::atomic<std::uint8_t> theme_is_dark;
inline bool is_dark() { return theme_is_dark.load(std::memory_order_relaxed) != 0; }

constexpr unsigned PALETTE_SIZE = 105;
constexpr unsigned SHADOW_LEVELS = 10;

struct PaletteEntry {
    std::uint32_t dark_rgb;
    float dark_alpha;
    std::uint32_t light_rgb;
    float light_alpha;
};
extern PaletteEntry const PALETTE[PALETTE_SIZE];

struct ShadowSpec {
    std::uint32_t rgb;
    float alpha;
    float offset_x;
    float offset_y;
    float blur;
    float spread;
    bool inset;
};

// The theme mode byte of the settings: 0 system, 1 light, 2 dark.
using ThemeMode = settings::ThemeMode;

// The rule alone: the QUORBS_APPEARANCE value (when set), then the mode, then the window.
bool resolve_dark(std::optional<std::string_view> env_appearance, ThemeMode mode, gui::WindowAppearance window);
// Reads QUORBS_APPEARANCE and the settings; returns true when the flag changed.
bool set_appearance(gui::WindowAppearance window);
bool set_appearance(gui::WindowAppearance window, ThemeMode mode);

// Token colours in the current appearance; a token past the palette is a bounds fault.
gui::Hsla color(unsigned token);
gui::Hsla color_alpha(unsigned token, float factor);
// A stored 0xRRGGBB value with an alpha in the framework's HSLA form.
gui::Hsla rgb_to_hsla(std::uint32_t rgb, float alpha = 1.0f);
gui::Hsla rgb_channels_to_hsla(float r, float g, float b, float alpha);
gui::Rgba hsla_to_rgba(gui::Hsla c);
// An inline (dark, light) pair, picked by the appearance.
gui::Hsla pair(std::uint32_t dark_rgb, std::uint32_t light_rgb, float alpha = 1.0f);

std::span<ShadowSpec const> shadow_specs(unsigned level);
std::span<ShadowSpec const> shadow_specs(unsigned level, bool dark);
// The level's box shadows in the current appearance, in table order.
std::vector<gui::BoxShadow> shadow(unsigned level);
gui::BoxShadow to_box_shadow(ShadowSpec const& spec);

// `top` composited over `base` (source-over with both alphas).
gui::Hsla mix(gui::Hsla base, gui::Hsla top);
// The framework's blend: each channel top·a + bottom·(1 − a), the bottom's alpha.
gui::Hsla blend(gui::Hsla bottom, gui::Hsla top);
// The colour as it shows laid at 40 % over the standard surface.
gui::Hsla tint(gui::Hsla c);

// Series colours (tokens 48..55) and the syntax-class tokens.
constexpr unsigned SERIES[8] = { 48, 49, 50, 51, 52, 53, 54, 55 };
constexpr unsigned SERIES_SECOND[8] = { 63, 64, 65, 66, 67, 68, 69, 70 };
constexpr unsigned SYNTAX[21] = { 4, 89, 90, 91, 92, 93, 94, 95, 96, 97, 98, 101, 102, 89, 99, 92, 100, 4, 4, 103, 104 };
inline gui::Hsla series_color(unsigned index) { return color(SERIES[index & 7]); }

float ease(float x);

}
