/*
 * Decides whether the program is dark or light and answers colour and shadow lookups accordingly.
 * The result of the decision sits in one atomic flag, which the lookups read at each call, so
 * colours fetched before a change of appearance have to be fetched again. The rest is colour
 * arithmetic on the results and an easing curve that depends on no state.
 */
#include "app/kit/theme.h"

#include <cmath>
#include <cstdlib>

#include "base/utf8.h"

namespace theme {

std::atomic<std::uint8_t> theme_is_dark { 0 };

PaletteEntry const PALETTE[PALETTE_SIZE] = {
#include "app/kit/palette.inc"
};

namespace {
#include "app/kit/shadows.inc"

// The shadow tables differ in length, so each is kept as a pointer with its count.
struct Level {
    ShadowSpec const* data;
    size_t size;
};
template<size_t N>
constexpr Level level(ShadowSpec const (&a)[N]) { return { a, N }; }

constexpr Level k_dark[SHADOW_LEVELS] = { level(k_dark_0), level(k_dark_1), level(k_dark_2), level(k_dark_3), level(k_dark_4),
    level(k_dark_5), level(k_dark_6), level(k_dark_7), level(k_dark_8), level(k_dark_9) };
// Light level 8 has no table; its null pointer and zero count give an empty span, hence no
// shadows.
constexpr Level k_light[SHADOW_LEVELS] = { level(k_light_0), level(k_light_1), level(k_light_2), level(k_light_3), level(k_light_4),
    level(k_light_5), level(k_light_6), level(k_light_7), { nullptr, 0 }, level(k_light_9) };
}

bool resolve_dark(std::optional<std::string_view> env_appearance, ThemeMode mode, gui::WindowAppearance window)
{
    // Any value other than these two exact words falls through to the mode.
    if (env_appearance) {
        if (*env_appearance == "dark")
            return true;
        if (*env_appearance == "light")
            return false;
    }
    switch (mode) {
    case ThemeMode::Light:
        return false;
    case ThemeMode::Dark:
        return true;
    case ThemeMode::System:
        break;
    }
    return window == gui::WindowAppearance::Dark || window == gui::WindowAppearance::VibrantDark;
}

bool set_appearance(gui::WindowAppearance window, ThemeMode mode)
{
    std::optional<std::string_view> env;
    // A value that is not valid UTF-8 counts as unset.
    if (char const* value = std::getenv("QUORBS_APPEARANCE"); value && base::is_valid_utf8(value))
        env = value;
    std::uint8_t dark = resolve_dark(env, mode, window) ? 1 : 0;
    // The exchange stores the new value and yields the old one in a single step, so the result
    // tells whether a redraw is due.
    return theme_is_dark.exchange(dark) != dark;
}

bool set_appearance(gui::WindowAppearance window) { return set_appearance(window, settings::global().theme_mode); }

// The framework's conversions follow the palette's HSL rule (max ties go to r, then g).
gui::Hsla rgb_channels_to_hsla(float r, float g, float b, float alpha) { return gui::to_hsla({ r, g, b, alpha }); }
gui::Hsla rgb_to_hsla(std::uint32_t rgb, float alpha) { return gui::rgb(rgb, alpha); }
gui::Rgba hsla_to_rgba(gui::Hsla c) { return gui::to_rgba(c); }

gui::Hsla color(unsigned token)
{
    if (token >= PALETTE_SIZE)
        std::abort(); // a token past the palette is a programming error
    PaletteEntry const& e = PALETTE[token];
    return is_dark() ? rgb_to_hsla(e.dark_rgb, e.dark_alpha) : rgb_to_hsla(e.light_rgb, e.light_alpha);
}

// The factor scales the token's own alpha instead of replacing it: 0.5 with factor 0.5 gives 0.25.
gui::Hsla color_alpha(unsigned token, float factor)
{
    gui::Hsla c = color(token);
    c.a *= factor;
    return c;
}

gui::Hsla pair(std::uint32_t dark_rgb, std::uint32_t light_rgb, float alpha)
{
    return rgb_to_hsla(is_dark() ? dark_rgb : light_rgb, alpha);
}

std::span<ShadowSpec const> shadow_specs(unsigned level, bool dark)
{
    // Unlike a bad colour token, which aborts, a level out of range simply has no shadows.
    if (level >= SHADOW_LEVELS)
        return {};
    Level const& l = dark ? k_dark[level] : k_light[level];
    return { l.data, l.size };
}

std::span<ShadowSpec const> shadow_specs(unsigned level) { return shadow_specs(level, is_dark()); }

gui::BoxShadow to_box_shadow(ShadowSpec const& spec)
{
    return { rgb_to_hsla(spec.rgb, spec.alpha), { spec.offset_x, spec.offset_y }, spec.blur, spec.spread, spec.inset };
}

std::vector<gui::BoxShadow> shadow(unsigned level)
{
    std::vector<gui::BoxShadow> out;
    for (auto const& spec : shadow_specs(level))
        out.push_back(to_box_shadow(spec));
    return out;
}

gui::Hsla mix(gui::Hsla base, gui::Hsla top)
{
    float alpha = top.a + base.a * (1 - top.a);
    // Two fully transparent colours would otherwise divide by zero below.
    if (alpha <= 0)
        return top;
    gui::Rgba b = hsla_to_rgba(base);
    gui::Rgba t = hsla_to_rgba(top);
    // Each channel is weighted by its share of the final alpha. With both alphas at 0.5 the result
    // has alpha 0.75, one third of the colour from the base and two thirds from the top.
    auto channel = [&](float bc, float tc) { return (bc * base.a * (1 - top.a) + tc * top.a) / alpha; };
    return rgb_channels_to_hsla(channel(b.r, t.r), channel(b.g, t.g), channel(b.b, t.b), alpha);
}

gui::Hsla blend(gui::Hsla bottom, gui::Hsla top) { return bottom.blend(top); }

gui::Hsla tint(gui::Hsla c)
{
    // The ground is opaque: the second pair is laid at 35 % over a first pair of full alpha.
    gui::Hsla ground = blend(pair(0x1e1d1a, 0xfffdfb), pair(0x262420, 0xf9f6f1, 0.35f));
    return blend(ground, c.with_alpha(0.4f));
}

// The curve gives x and y as functions of t, so t is first solved for the given x and then put
// into y. For x = 0.5, t comes to about 0.727 and the result to about 0.93.
float ease(float x)
{
    if (x <= 0)
        return 0;
    if (x >= 1)
        return 1;
    // Cubic Bézier (0.38, 0.7), (0.125, 1.0); coefficients as single-precision results.
    constexpr float p1x = 0.38f, p2x = 0.125f, p1y = 0.7f, p2y = 1.0f;
    constexpr float cx = 3 * p1x, bx = 3 * (p2x - p1x) - cx, ax = 1 - cx - bx;
    constexpr float cy = 3 * p1y, by = 3 * (p2y - p1y) - cy, ay = 1 - cy - by;
    auto curve_x = [&](float t) { return ((ax * t + bx) * t + cx) * t; };
    auto slope_x = [&](float t) { return (3 * ax * t + 2 * bx) * t + cx; };
    float t = x;
    // Newton steps starting from t = x; they end early once the error is negligible or the slope
    // is too flat to divide by.
    for (int i = 0; i < 8; ++i) {
        float err = curve_x(t) - x;
        float slope = slope_x(t);
        if (std::fabs(err) < 1e-6f || std::fabs(slope) < 1e-6f)
            break;
        t -= err / slope;
    }
    t = std::clamp(t, 0.0f, 1.0f);
    return ((ay * t + by) * t + cy) * t;
}

}
