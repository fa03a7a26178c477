#pragma once
// Colours: the framework's HSLA form (hue 0..1), sRGB conversions, Oklab and
// the blend of one colour over another.

#include <cstdint>

namespace gui {

struct Rgba {
    float r { 0 }, g { 0 }, b { 0 }, a { 1 }; // sRGB-encoded components 0..1, straight alpha
    friend bool operator==(Rgba const&, Rgba const&) = default;
};

struct Hsla {
    float h { 0 }, s { 0 }, l { 0 }, a { 1 }; // hue 0..1 (turns), saturation, lightness, alpha
    friend bool operator==(Hsla const&, Hsla const&) = default;

    Hsla opacity(float factor) const { return { h, s, l, a * factor }; }
    Hsla with_alpha(float alpha) const { return { h, s, l, alpha }; }
    bool is_transparent() const { return a <= 0; }
    // Source-over of `above` on this colour.
    Hsla blend(Hsla above) const;
};

Rgba to_rgba(Hsla c);
Hsla to_hsla(Rgba c);
// 0xRRGGBB with an alpha.
Hsla rgb(std::uint32_t hex, float alpha = 1.0f);
Hsla hsla(float h, float s, float l, float a);
inline Hsla transparent_black() { return { 0, 0, 0, 0 }; }
inline Hsla white() { return { 0, 0, 1, 1 }; }
inline Hsla black() { return { 0, 0, 0, 1 }; }

struct Oklab {
    float L { 0 }, a { 0 }, b { 0 }, alpha { 1 };
};
Oklab to_oklab(Rgba c);
Rgba from_oklab(Oklab c);

enum class ColorSpace : std::uint8_t {
    Srgb,
    Oklab,
};

struct GradientStop {
    Hsla color;
    float percentage { 0 }; // 0..1
};

// Solid colour or a two-stop linear gradient; angle in degrees as CSS reads it
// (0 points up, 90 to the right, 180 down).
struct Background {
    enum class Kind : std::uint8_t { Solid, LinearGradient } kind { Kind::Solid };
    Hsla solid { 0, 0, 0, 0 };
    float angle { 180 };
    GradientStop stops[2];
    ColorSpace color_space { ColorSpace::Srgb };

    Background() = default;
    Background(Hsla c)
        : solid(c)
    {
    }
    bool is_transparent() const { return kind == Kind::Solid && solid.a <= 0; }
    Background opacity(float factor) const;
    // The colour at t in 0..1 along the gradient (or the solid colour).
    Rgba sample(float t) const;
};

Background linear_gradient(float angle_degrees, GradientStop from, GradientStop to, ColorSpace space = ColorSpace::Srgb);

}
