#pragma once
// The style record of an element: box model and flexbox fields for layout,
// paint fields (background, border, corners, shadows, opacity, cursor) and the
// text style its text descendants inherit.

#include <optional>
#include <string>
#include <vector>

#include "gui/color.h"
#include "gui/geometry.h"
#include "gui/platform.h"
#include "gui/text.h"

namespace gui {

struct Length {
    enum class Kind : std::uint8_t { Auto, Px, Percent } kind { Kind::Auto };
    float value { 0 }; // px, or a fraction 0..1 for Percent

    static Length auto_() { return {}; }
    static Length px(float v) { return { Kind::Px, v }; }
    static Length fraction(float f) { return { Kind::Percent, f }; }
    bool is_auto() const { return kind == Kind::Auto; }
    // Resolved against a reference length; Auto and Percent of an unknown reference give nullopt.
    std::optional<float> resolve(std::optional<float> reference) const
    {
        switch (kind) {
        case Kind::Px:
            return value;
        case Kind::Percent:
            if (reference)
                return value * *reference;
            return std::nullopt;
        case Kind::Auto:
            break;
        }
        return std::nullopt;
    }
    friend bool operator==(Length const&, Length const&) = default;
};

inline Length px(float v) { return Length::px(v); }
// A fraction of the parent: relative(0.5) is 50 %.
inline Length relative(float f) { return Length::fraction(f); }
inline Length percent(float p) { return Length::fraction(p / 100.f); }
inline Length auto_length() { return Length::auto_(); }

struct LengthSize {
    Length width;
    Length height;
    friend bool operator==(LengthSize const&, LengthSize const&) = default;
};

enum class Display : std::uint8_t { Block, Flex, None };
enum class Position : std::uint8_t { Relative, Absolute };
enum class Overflow : std::uint8_t { Visible, Hidden, Scroll };
enum class FlexDirection : std::uint8_t { Row, Column, RowReverse, ColumnReverse };
enum class FlexWrap : std::uint8_t { NoWrap, Wrap, WrapReverse };
enum class AlignItems : std::uint8_t { Start, End, Center, Stretch, Baseline };
enum class AlignContent : std::uint8_t { Start, End, Center, Stretch, SpaceBetween, SpaceAround, SpaceEvenly };
enum class JustifyContent : std::uint8_t { Start, End, Center, SpaceBetween, SpaceAround, SpaceEvenly };

enum class WhiteSpace : std::uint8_t { Normal, NoWrap };
enum class TextAlign : std::uint8_t { Left, Center, Right };

// Line height: a factor of the font size, or absolute pixels.
struct LineHeight {
    bool relative { true };
    float value { 1.618f };
    float resolve(float font_size) const { return relative ? value * font_size : value; }
    static LineHeight factor(float f) { return { true, f }; }
    static LineHeight pixels(float p) { return { false, p }; }
    friend bool operator==(LineHeight const&, LineHeight const&) = default;
};

struct TextStyle {
    std::string font_family { "sans-serif" };
    std::vector<FontFeature> font_features;
    std::vector<std::string> font_fallbacks;
    float font_size { 16 };
    int font_weight { 400 };
    FontStyle font_style { FontStyle::Normal };
    LineHeight line_height;
    Hsla color { black() };
    std::optional<Hsla> background;
    std::optional<Underline> underline;
    std::optional<Hsla> strikethrough;
    WhiteSpace white_space { WhiteSpace::Normal };
    // Cut with this ellipsis when the text does not fit (one line).
    std::optional<std::string> truncate;
    TextAlign align { TextAlign::Left };

    Font font() const { return { font_family, font_weight, font_style, font_features, font_fallbacks }; }
    TextRun to_run(size_t len) const { return { len, font(), color, background, underline, strikethrough }; }
};

struct TextStyleRefinement {
    std::optional<std::string> font_family;
    std::optional<std::vector<FontFeature>> font_features;
    std::optional<std::vector<std::string>> font_fallbacks;
    std::optional<float> font_size;
    std::optional<int> font_weight;
    std::optional<FontStyle> font_style;
    std::optional<LineHeight> line_height;
    std::optional<Hsla> color;
    std::optional<Hsla> background;
    std::optional<Underline> underline;
    std::optional<Hsla> strikethrough;
    std::optional<WhiteSpace> white_space;
    std::optional<std::optional<std::string>> truncate;
    std::optional<TextAlign> align;

    void apply_to(TextStyle& s) const;
    void refine(TextStyleRefinement const& other);
    bool empty() const;
};

struct BoxShadow {
    Hsla color;
    Point offset;
    float blur_radius { 0 };
    float spread_radius { 0 };
    bool inset { false };
};

struct Style {
    // Layout.
    Display display { Display::Block };
    Position position { Position::Relative };
    Overflow overflow_x { Overflow::Visible };
    Overflow overflow_y { Overflow::Visible };
    Edges<Length> inset;
    LengthSize size;
    LengthSize min_size;
    LengthSize max_size;
    std::optional<float> aspect_ratio; // width / height
    Edges<Length> margin { px(0), px(0), px(0), px(0) };
    Edges<Length> padding { px(0), px(0), px(0), px(0) };
    Edges<float> border_widths;
    FlexDirection flex_direction { FlexDirection::Row };
    FlexWrap flex_wrap { FlexWrap::NoWrap };
    std::optional<AlignItems> align_items;
    std::optional<AlignItems> align_self;
    std::optional<AlignContent> align_content;
    std::optional<JustifyContent> justify_content;
    LengthSize gap { px(0), px(0) }; // width: between columns, height: between rows
    float flex_grow { 0 };
    float flex_shrink { 1 };
    Length flex_basis;
    // An absolute box sized against the window instead of its parent: a menu
    // or popover placed in a narrow pane still takes its content's width.
    bool sized_by_window { false };
    // A flex item that leaves its line, whole, when the line cannot give every
    // item its content's size (a key hint beside a label).
    bool yields { false };

    // Paint.
    Background background;
    Hsla border_color { 0, 0, 0, 0 };
    Corners<float> corner_radii;
    float corner_smoothing { 0 };
    std::vector<BoxShadow> box_shadow;
    float opacity { 1 };
    std::optional<CursorStyle> cursor;
    bool visible { true };

    // Inherited by text below.
    TextStyleRefinement text;

    bool is_absolute() const { return position == Position::Absolute; }
    bool clips() const { return overflow_x != Overflow::Visible || overflow_y != Overflow::Visible; }
};

}
