#pragma once
// One character cell of the terminal grid: character, colours, attribute
// flags, and a slot number of the rarely used extras (combining marks,
// hyperlink) that its row keeps, so that a cell stays 16 plain bytes.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace term {

struct Rgb {
    uint8_t r { 0 };
    uint8_t g { 0 };
    uint8_t b { 0 };
    bool operator==(Rgb const&) const = default;
};

// Indices of the colour table: 0..255 are the xterm palette, the named
// entries follow.
enum class NamedColor : uint16_t {
    Black = 0,
    Red,
    Green,
    Yellow,
    Blue,
    Magenta,
    Cyan,
    White,
    BrightBlack,
    BrightRed,
    BrightGreen,
    BrightYellow,
    BrightBlue,
    BrightMagenta,
    BrightCyan,
    BrightWhite,
    Foreground = 256,
    Background = 257,
    Cursor = 258,
    DimBlack = 259,
    DimRed,
    DimGreen,
    DimYellow,
    DimBlue,
    DimMagenta,
    DimCyan,
    DimWhite,
    BrightForeground = 267,
    DimForeground = 268,
};

inline constexpr size_t color_count = 269;

class Color {
public:
    enum class Kind : uint8_t { Named, Indexed, Rgb };

    constexpr Color() = default;
    static constexpr Color named(NamedColor n)
    {
        Color c;
        c.m_kind = Kind::Named;
        c.m_a = uint8_t(uint16_t(n) & 0xff);
        c.m_b = uint8_t(uint16_t(n) >> 8);
        return c;
    }
    static constexpr Color indexed(uint8_t i)
    {
        Color c;
        c.m_kind = Kind::Indexed;
        c.m_a = i;
        return c;
    }
    static constexpr Color rgb(Rgb v)
    {
        Color c;
        c.m_kind = Kind::Rgb;
        c.m_a = v.r;
        c.m_b = v.g;
        c.m_c = v.b;
        return c;
    }

    Kind kind() const { return m_kind; }
    bool is_named() const { return m_kind == Kind::Named; }
    bool is_indexed() const { return m_kind == Kind::Indexed; }
    bool is_rgb() const { return m_kind == Kind::Rgb; }
    NamedColor as_named() const { return NamedColor(uint16_t(m_a) | uint16_t(m_b) << 8); }
    uint8_t index() const { return m_a; }
    Rgb as_rgb() const { return { m_a, m_b, m_c }; }
    bool operator==(Color const&) const = default;

private:
    Kind m_kind { Kind::Named };
    uint8_t m_a { 0 };
    uint8_t m_b { 1 }; // Foreground (256) by default
    uint8_t m_c { 0 };
};

namespace flags {
inline constexpr uint16_t inverse = 1 << 0;
inline constexpr uint16_t bold = 1 << 1;
inline constexpr uint16_t italic = 1 << 2;
inline constexpr uint16_t underline = 1 << 3;
inline constexpr uint16_t double_underline = 1 << 4;
inline constexpr uint16_t undercurl = 1 << 5;
inline constexpr uint16_t dotted_underline = 1 << 6;
inline constexpr uint16_t dashed_underline = 1 << 7;
inline constexpr uint16_t blink = 1 << 8;
inline constexpr uint16_t dim = 1 << 9;
inline constexpr uint16_t hidden = 1 << 10;
inline constexpr uint16_t strikeout = 1 << 11;
// The line continues on the next row (set on the last cell of a soft-wrapped row).
inline constexpr uint16_t wrapline = 1 << 12;
inline constexpr uint16_t wide_char = 1 << 13;
// Right half of a wide character.
inline constexpr uint16_t wide_char_spacer = 1 << 14;
// Last column left empty because the wide character that follows did not fit.
inline constexpr uint16_t leading_wide_char_spacer = 1 << 15;

inline constexpr uint16_t all_underlines = underline | double_underline | undercurl | dotted_underline | dashed_underline;
}

// A hyperlink set by the application (OSC 8); cells of one link share it.
struct Hyperlink {
    std::string id;
    std::string uri;
    bool operator==(Hyperlink const&) const = default;
};

struct CellExtra {
    std::u32string zerowidth;
    std::shared_ptr<Hyperlink const> hyperlink;
};

struct Cell {
    char32_t c { U' ' };
    Color fg { Color::named(NamedColor::Foreground) };
    Color bg { Color::named(NamedColor::Background) };
    uint16_t flags { 0 };
    // Slot of the cell's extras in its row, 0 for none (see Row::extra).
    uint16_t extra { 0 };

    bool has(uint16_t f) const { return (flags & f) != 0; }

    // A cell that looks like a fresh blank one (wrap flags aside).
    bool is_empty() const
    {
        return c == U' ' && bg == Color::named(NamedColor::Background) && extra == 0
            && (flags & ~(flags::wrapline | flags::leading_wide_char_spacer)) == 0;
    }
};

}
