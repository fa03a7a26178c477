#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>

#include "app/kit/theme.h"

namespace {

using gui::WindowAppearance;

struct Appearance {
    explicit Appearance(bool dark) { theme::theme_is_dark = dark ? 1 : 0; }
    ~Appearance() { theme::theme_is_dark = 0; }
};

void expect_hsla(gui::Hsla c, float h, float s, float l, float a)
{
    EXPECT_NEAR(c.h, h, 1e-4);
    EXPECT_NEAR(c.s, s, 1e-4);
    EXPECT_NEAR(c.l, l, 1e-4);
    EXPECT_NEAR(c.a, a, 1e-6);
}

TEST(ThemeAppearance, EnvironmentThenModeThenWindow)
{
    struct Case {
        char const* env;
        theme::ThemeMode mode;
        WindowAppearance window;
        bool dark;
    } cases[] = {
        { "dark", settings::ThemeMode::Light, WindowAppearance::Light, true },
        { "light", settings::ThemeMode::Dark, WindowAppearance::Dark, false },
        { "Dark", settings::ThemeMode::Light, WindowAppearance::Dark, false },
        { "", settings::ThemeMode::System, WindowAppearance::Dark, true },
        { nullptr, settings::ThemeMode::System, WindowAppearance::VibrantDark, true },
        { nullptr, settings::ThemeMode::System, WindowAppearance::VibrantLight, false },
        { nullptr, settings::ThemeMode::Dark, WindowAppearance::Light, true },
    };
    for (auto const& c : cases) {
        std::optional<std::string_view> env;
        if (c.env)
            env = c.env;
        EXPECT_EQ(theme::resolve_dark(env, c.mode, c.window), c.dark) << (c.env ? c.env : "(unset)");
    }
}

TEST(ThemeAppearance, SetReportsOnlyChanges)
{
    unsetenv("QUORBS_APPEARANCE");
    theme::theme_is_dark = 0;
    EXPECT_TRUE(theme::set_appearance(WindowAppearance::Dark, settings::ThemeMode::System));
    EXPECT_FALSE(theme::set_appearance(WindowAppearance::Dark, settings::ThemeMode::System));
    EXPECT_TRUE(theme::is_dark());
    setenv("QUORBS_APPEARANCE", "light", 1);
    EXPECT_TRUE(theme::set_appearance(WindowAppearance::Dark, settings::ThemeMode::Dark));
    EXPECT_FALSE(theme::is_dark());
    unsetenv("QUORBS_APPEARANCE");
}

TEST(ThemePalette, TokensInBothAppearances)
{
    {
        Appearance dark(true);
        expect_hsla(theme::color(0), theme::rgb_to_hsla(0x171614).h, theme::rgb_to_hsla(0x171614).s, (0x17 + 0x14) / 510.0f, 1);
        EXPECT_EQ(theme::color(26).a, 0.55f);
        EXPECT_EQ(theme::color(83).a, 0.55f);
        EXPECT_EQ(theme::color(84).a, 0.7f);
    }
    Appearance light(false);
    gui::Hsla scrim = theme::color(26);
    expect_hsla(scrim, theme::rgb_to_hsla(0x1a150f).h, theme::rgb_to_hsla(0x1a150f).s, theme::rgb_to_hsla(0x1a150f).l, 0.28f);
    EXPECT_NEAR(theme::color_alpha(26, 0.5f).a, 0.14f, 1e-6);
    EXPECT_EQ(theme::color(83).a, 0.9f);
    EXPECT_EQ(theme::color(84).a, 0.55f);
    // Spot checks of the table against hand-written values.
    EXPECT_EQ(theme::PALETTE[60].light_rgb, 0xe2a520u);
    EXPECT_EQ(theme::PALETTE[104].dark_rgb, 0xe97871u);
    EXPECT_EQ(theme::PALETTE[57].light_alpha, 0.74f);
}

TEST(ThemeColor, HslConversionTable)
{
    struct Case {
        std::uint32_t rgb;
        float h, s, l;
    } cases[] = {
        { 0x000000, 0, 0, 0 },
        { 0xffffff, 0, 0, 1 },
        { 0x808080, 0, 0, 128 / 255.0f },
        { 0xff0000, 0, 1, 0.5f },
        { 0x00ff00, 1 / 3.0f, 1, 0.5f },
        { 0x0000ff, 2 / 3.0f, 1, 0.5f },
        { 0xff00ff, 5 / 6.0f, 1, 0.5f }, // r max, g − b negative: wraps past 6
        { 0xffff00, 1 / 6.0f, 1, 0.5f }, // r and g tie: r wins
        { 0xf8ba3f, 0.11081f, 0.92965f, 0.6098f },
    };
    for (auto const& c : cases)
        expect_hsla(theme::rgb_to_hsla(c.rgb), c.h, c.s, c.l, 1);
    // Round trip through RGB for every palette entry.
    for (auto const& e : theme::PALETTE) {
        gui::Rgba back = theme::hsla_to_rgba(theme::rgb_to_hsla(e.dark_rgb));
        EXPECT_NEAR(back.r * 255, float((e.dark_rgb >> 16) & 0xff), 0.01);
        EXPECT_NEAR(back.g * 255, float((e.dark_rgb >> 8) & 0xff), 0.01);
        EXPECT_NEAR(back.b * 255, float(e.dark_rgb & 0xff), 0.01);
    }
}

TEST(ThemeShadows, LevelsPerAppearance)
{
    EXPECT_TRUE(theme::shadow_specs(8, false).empty());
    ASSERT_EQ(theme::shadow_specs(8, true).size(), 1u);
    EXPECT_TRUE(theme::shadow_specs(8, true)[0].inset);
    EXPECT_EQ(theme::shadow_specs(4, true).size(), 5u);
    EXPECT_EQ(theme::shadow_specs(4, false)[4].spread, -12.0f);
    EXPECT_EQ(theme::shadow_specs(3, false).size(), 5u);
    EXPECT_EQ(theme::shadow_specs(6, true)[0].rgb, 0x1e1d1au);
    EXPECT_TRUE(theme::shadow_specs(10, true).empty());
}

TEST(ThemeMix, CompositesTopOverBase)
{
    gui::Hsla red = theme::rgb_to_hsla(0xff0000);
    gui::Hsla blue = theme::rgb_to_hsla(0x0000ff);
    // Both clear: the top colour unchanged.
    gui::Hsla clear_top = blue.with_alpha(0);
    EXPECT_EQ(theme::mix(red.with_alpha(0), clear_top), clear_top);
    // An opaque top is the top.
    gui::Hsla m = theme::mix(red, blue);
    expect_hsla(m, blue.h, blue.s, blue.l, 1);
    // Half over opaque: the average, alpha 1.
    gui::Rgba half = theme::hsla_to_rgba(theme::mix(red, blue.with_alpha(0.5f)));
    EXPECT_NEAR(half.r, 0.5, 1e-5);
    EXPECT_NEAR(half.b, 0.5, 1e-5);
    EXPECT_NEAR(half.a, 1, 1e-6);
    // Half over clear: the top's colour at half alpha.
    gui::Hsla over_clear = theme::mix(red.with_alpha(0), blue.with_alpha(0.5f));
    expect_hsla(over_clear, blue.h, blue.s, blue.l, 0.5f);
}

TEST(ThemeTint, LaidAtFortyPercentOverTheSurface)
{
    Appearance dark(true);
    gui::Rgba ground_expect {};
    // Ground: 1e1d1a with 262420 at 0.35.
    auto ch = [](int a, int b, float t) { return (b * t + a * (1 - t)) / 255.0f; };
    ground_expect = { ch(0x1e, 0x26, 0.35f), ch(0x1d, 0x24, 0.35f), ch(0x1a, 0x20, 0.35f), 1 };
    gui::Rgba t = theme::hsla_to_rgba(theme::tint(theme::rgb_to_hsla(0xffffff, 0.2f)));
    EXPECT_NEAR(t.r, 1 * 0.4f + ground_expect.r * 0.6f, 1e-4);
    EXPECT_NEAR(t.g, 1 * 0.4f + ground_expect.g * 0.6f, 1e-4);
    EXPECT_NEAR(t.b, 1 * 0.4f + ground_expect.b * 0.6f, 1e-4);
    EXPECT_EQ(t.a, 1.0f);
}

TEST(ThemeEase, CurveValues)
{
    struct Case {
        float x, y, tolerance;
    } cases[] = {
        { -0.5f, 0, 0 }, { 0, 0, 0 }, { 1, 1, 0 }, { 2, 1, 0 },
        { 0.25f, 0.6167f, 5e-4f }, { 0.5f, 0.9308f, 5e-4f }, { 0.75f, 0.989f, 5e-4f },
    };
    for (auto const& c : cases)
        EXPECT_NEAR(theme::ease(c.x), c.y, c.tolerance) << c.x;
    float previous = 0;
    for (int i = 1; i <= 100; ++i) {
        float y = theme::ease(i / 100.0f);
        EXPECT_GE(y, previous);
        previous = y;
    }
}

}
