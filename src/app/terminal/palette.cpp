#include "app/terminal/palette.h"

#include "app/kit/theme.h"

namespace terminal {

namespace {

constexpr std::uint32_t LIGHT[16] = { 0x1a150f, 0xc1332f, 0x34823b, 0xad7c0e, 0x2e69b2, 0x974391, 0x188489, 0x8e867b,
    0x766f65, 0xe24942, 0x409d48, 0xcb9317, 0x4081d2, 0xb357ad, 0x2ba1a7, 0x3a342c };
constexpr std::uint32_t DARK[16] = { 0x3c3933, 0xef675c, 0x67bb6b, 0xe9b452, 0x69a1e8, 0xce7cc8, 0x64c3c8, 0xdedad4,
    0x79746b, 0xff8b7f, 0x81d584, 0xffcb70, 0x87bafd, 0xe698df, 0x89dbdf, 0xf8f5f1 };

term::Rgb split(std::uint32_t rgb) { return { std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb) }; }

}

std::uint32_t base_color(unsigned index, bool dark) { return (dark ? DARK : LIGHT)[index & 15]; }

std::uint32_t indexed_color(unsigned i, bool dark)
{
    if (i < 16)
        return base_color(i, dark);
    if (i < 232) {
        unsigned n = i - 16;
        auto level = [](unsigned c) -> std::uint32_t { return c == 0 ? 0 : 55 + 40 * c; };
        return level(n / 36) << 16 | level((n / 6) % 6) << 8 | level(n % 6);
    }
    std::uint32_t grey = 8 + 10 * (std::min(i, 255u) - 232);
    return grey << 16 | grey << 8 | grey;
}

term::Rgb reply_color(std::size_t index, bool dark)
{
    if (index < 256)
        return split(indexed_color(unsigned(index), dark));
    if (index == 256 || index == 267)
        return split(dark ? 0xf8f5f1 : 0x1a150f);
    if (index == 257)
        return split(dark ? 0x1e1d1a : 0xfffdfb);
    return split(dark ? 0xf8ba3f : 0xe2a520);
}

gui::Hsla rgb_hsla(term::Rgb rgb, float alpha)
{
    return theme::rgb_to_hsla(std::uint32_t(rgb.r) << 16 | std::uint32_t(rgb.g) << 8 | rgb.b, alpha);
}

gui::Hsla resolve_color(term::Color color, ColorOverrides const& overrides, bool dark)
{
    using term::NamedColor;
    switch (color.kind()) {
    case term::Color::Kind::Rgb:
        return rgb_hsla(color.as_rgb());
    case term::Color::Kind::Indexed:
        if (auto o = overrides[color.index()])
            return rgb_hsla(*o);
        return theme::rgb_to_hsla(indexed_color(color.index(), dark));
    case term::Color::Kind::Named:
        break;
    }
    auto named = color.as_named();
    auto index = std::size_t(named);
    if (index < overrides.size() && overrides[index])
        return rgb_hsla(*overrides[index]);
    switch (named) {
    case NamedColor::Foreground:
    case NamedColor::BrightForeground:
        return theme::color(58);
    case NamedColor::Background:
        return theme::color(56);
    case NamedColor::Cursor:
        return theme::color(60);
    case NamedColor::DimForeground:
        return theme::color(59);
    default:
        break;
    }
    if (index >= std::size_t(NamedColor::DimBlack) && index <= std::size_t(NamedColor::DimWhite))
        return theme::rgb_to_hsla(base_color(unsigned(index - std::size_t(NamedColor::DimBlack)), dark), 0.7f);
    return theme::rgb_to_hsla(base_color(unsigned(index & 15), dark));
}

}
