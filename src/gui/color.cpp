#include "gui/color.h"

#include <algorithm>
#include <cmath>

namespace gui {

namespace {

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

float srgb_to_linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
float linear_to_srgb(float c) { return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1 / 2.4f) - 0.055f; }

Rgba lerp_premultiplied(Rgba a, Rgba b, float t)
{
    float alpha = a.a + (b.a - a.a) * t;
    if (alpha <= 0)
        return { 0, 0, 0, 0 };
    auto mix = [&](float x, float y) { return (x * a.a + (y * b.a - x * a.a) * t) / alpha; };
    return { mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), alpha };
}

}

Rgba to_rgba(Hsla c)
{
    float h = c.h - std::floor(c.h);
    float s = clamp01(c.s), l = clamp01(c.l);
    float chroma = (1 - std::abs(2 * l - 1)) * s;
    float x = chroma * (1 - std::abs(std::fmod(h * 6, 2.0f) - 1));
    float m = l - chroma / 2;
    float r = 0, g = 0, b = 0;
    switch (std::min(int(std::floor(h * 6)), 5)) {
    case 0: r = chroma, g = x; break;
    case 1: r = x, g = chroma; break;
    case 2: g = chroma, b = x; break;
    case 3: g = x, b = chroma; break;
    case 4: r = x, b = chroma; break;
    default: r = chroma, b = x; break;
    }
    return { clamp01(r + m), clamp01(g + m), clamp01(b + m), c.a };
}

Hsla to_hsla(Rgba c)
{
    float r = c.r, g = c.g, b = c.b;
    float max = std::max({ r, g, b }), min = std::min({ r, g, b });
    float l = (max + min) / 2, d = max - min;
    float s = 0;
    if (l != 0 && l != 1)
        s = l < 0.5f ? d / (2 * l) : d / (2 - 2 * l);
    float h = 0;
    if (d != 0) {
        if (max == r) {
            h = std::fmod((g - b) / d, 6.0f);
            if (h < 0)
                h += 6;
        } else if (max == g) {
            h = (b - r) / d + 2;
        } else {
            h = (r - g) / d + 4;
        }
        h /= 6;
    }
    return { h, s, l, c.a };
}

Hsla rgb(std::uint32_t hex, float alpha)
{
    return to_hsla({ float((hex >> 16) & 0xff) / 255.f, float((hex >> 8) & 0xff) / 255.f, float(hex & 0xff) / 255.f, alpha });
}

Hsla hsla(float h, float s, float l, float a) { return { h, s, l, a }; }

Hsla Hsla::blend(Hsla above) const
{
    if (above.a >= 1)
        return above;
    if (above.a <= 0)
        return *this;
    Rgba top = to_rgba(above), bottom = to_rgba(*this);
    float t = above.a;
    Rgba out { top.r * t + bottom.r * (1 - t), top.g * t + bottom.g * (1 - t), top.b * t + bottom.b * (1 - t), a };
    return to_hsla(out);
}

Oklab to_oklab(Rgba c)
{
    float r = srgb_to_linear(c.r), g = srgb_to_linear(c.g), b = srgb_to_linear(c.b);
    float l = std::cbrt(0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b);
    float m = std::cbrt(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b);
    float s = std::cbrt(0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b);
    return {
        0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s,
        1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s,
        0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s,
        c.a,
    };
}

Rgba from_oklab(Oklab c)
{
    float l = c.L + 0.3963377774f * c.a + 0.2158037573f * c.b;
    float m = c.L - 0.1055613458f * c.a - 0.0638541728f * c.b;
    float s = c.L - 0.0894841775f * c.a - 1.2914855480f * c.b;
    l = l * l * l, m = m * m * m, s = s * s * s;
    float r = 4.0767416621f * l - 3.3077115913f * m + 0.2309699292f * s;
    float g = -1.2684380046f * l + 2.6097574011f * m - 0.3413193965f * s;
    float b = -0.0041960863f * l - 0.7034186147f * m + 1.7076147010f * s;
    return { clamp01(linear_to_srgb(r)), clamp01(linear_to_srgb(g)), clamp01(linear_to_srgb(b)), c.alpha };
}

Background Background::opacity(float factor) const
{
    Background out = *this;
    out.solid.a *= factor;
    out.stops[0].color.a *= factor;
    out.stops[1].color.a *= factor;
    return out;
}

Rgba Background::sample(float t) const
{
    if (kind == Kind::Solid)
        return to_rgba(solid);
    float p0 = stops[0].percentage, p1 = stops[1].percentage;
    float u = p1 > p0 ? clamp01((t - p0) / (p1 - p0)) : (t < p0 ? 0.f : 1.f);
    Rgba a = to_rgba(stops[0].color), b = to_rgba(stops[1].color);
    if (color_space == ColorSpace::Srgb)
        return lerp_premultiplied(a, b, u);
    // Oklab: interpolate premultiplied lab coordinates like CSS does.
    Oklab la = to_oklab(a), lb = to_oklab(b);
    float alpha = la.alpha + (lb.alpha - la.alpha) * u;
    if (alpha <= 0)
        return { 0, 0, 0, 0 };
    auto mix = [&](float x, float y) { return (x * la.alpha + (y * lb.alpha - x * la.alpha) * u) / alpha; };
    return from_oklab({ mix(la.L, lb.L), mix(la.a, lb.a), mix(la.b, lb.b), alpha });
}

Background linear_gradient(float angle_degrees, GradientStop from, GradientStop to, ColorSpace space)
{
    Background bg;
    bg.kind = Background::Kind::LinearGradient;
    bg.angle = angle_degrees;
    bg.stops[0] = from;
    bg.stops[1] = to;
    bg.color_space = space;
    return bg;
}

}
