#include <gtest/gtest.h>

#include "gui/color.h"

using namespace gui;

TEST(Color, HexRoundTripsThroughHsla)
{
    for (std::uint32_t hex : { 0x171614u, 0xf8ba3fu, 0x1a150fu, 0x3a81d7u, 0xffffffu, 0x000000u, 0x2a9b4fu, 0xdc2627u }) {
        Rgba c = to_rgba(rgb(hex));
        EXPECT_NEAR(c.r * 255, float((hex >> 16) & 0xff), 0.01f) << std::hex << hex;
        EXPECT_NEAR(c.g * 255, float((hex >> 8) & 0xff), 0.01f) << std::hex << hex;
        EXPECT_NEAR(c.b * 255, float(hex & 0xff), 0.01f) << std::hex << hex;
    }
}

TEST(Color, GreysHaveNoHueOrSaturation)
{
    for (std::uint32_t hex : { 0x000000u, 0x808080u, 0xffffffu }) {
        Hsla c = rgb(hex);
        EXPECT_EQ(c.h, 0);
        EXPECT_EQ(c.s, 0);
    }
    Hsla red = rgb(0xff0000);
    EXPECT_FLOAT_EQ(red.h, 0);
    EXPECT_FLOAT_EQ(red.s, 1);
    EXPECT_FLOAT_EQ(red.l, 0.5f);
    EXPECT_NEAR(rgb(0x0000ff).h, 2.f / 3, 1e-6);
}

TEST(Color, BlendLaysTheTopColourByItsAlphaAndKeepsTheBottomAlpha)
{
    Hsla bottom = rgb(0x000000, 0.8f);
    EXPECT_EQ(bottom.blend(rgb(0xffffff, 1)), rgb(0xffffff, 1));
    EXPECT_EQ(bottom.blend(rgb(0xffffff, 0)), bottom);
    Rgba half = to_rgba(bottom.blend(rgb(0xffffff, 0.25f)));
    EXPECT_NEAR(half.r, 0.25f, 1e-5);
    EXPECT_FLOAT_EQ(half.a, 0.8f);
}

TEST(Color, OklabKnownValues)
{
    Oklab white = to_oklab({ 1, 1, 1, 1 });
    EXPECT_NEAR(white.L, 1, 1e-3);
    EXPECT_NEAR(white.a, 0, 1e-3);
    EXPECT_NEAR(white.b, 0, 1e-3);
    EXPECT_NEAR(to_oklab({ 0, 0, 0, 1 }).L, 0, 1e-6);
    Rgba back = from_oklab(to_oklab({ 0.2f, 0.6f, 0.9f, 0.5f }));
    EXPECT_NEAR(back.r, 0.2f, 1e-3);
    EXPECT_NEAR(back.g, 0.6f, 1e-3);
    EXPECT_NEAR(back.b, 0.9f, 1e-3);
    EXPECT_FLOAT_EQ(back.a, 0.5f);
}

TEST(Color, GradientMidpointDependsOnTheInterpolationSpace)
{
    GradientStop from { black(), 0 }, to { white(), 1 };
    // sRGB halves the encoded value; Oklab halves lightness: L 0.5 is linear 0.125, encoded ≈ 0.3885.
    EXPECT_NEAR(linear_gradient(90, from, to, ColorSpace::Srgb).sample(0.5f).r, 0.5f, 1e-4);
    EXPECT_NEAR(linear_gradient(90, from, to, ColorSpace::Oklab).sample(0.5f).r, 0.3885f, 2e-3);
    // Before the first stop and after the last the stop colours hold.
    Background inner = linear_gradient(90, { black(), 0.25f }, { white(), 0.75f });
    EXPECT_NEAR(inner.sample(0.1f).r, 0, 1e-6);
    EXPECT_NEAR(inner.sample(0.5f).r, 0.5f, 1e-4);
    EXPECT_NEAR(inner.sample(0.9f).r, 1, 1e-6);
}

TEST(Color, GradientToTransparentKeepsTheColour)
{
    // Premultiplied interpolation: fading red to transparent black stays red, only thinner.
    Background fade = linear_gradient(180, { rgb(0xff0000), 0 }, { rgb(0x000000, 0), 1 });
    Rgba mid = fade.sample(0.5f);
    EXPECT_NEAR(mid.r, 1, 1e-4);
    EXPECT_NEAR(mid.a, 0.5f, 1e-4);
    EXPECT_NEAR(fade.opacity(0.5f).sample(0).a, 0.5f, 1e-6);
}
