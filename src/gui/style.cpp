/*
 * Applies and merges partial text styles, in which an unset optional means that the field keeps
 * the value it already has. refine() layers one refinement over another, and apply_to() writes the
 * outcome into a complete TextStyle. The fields are listed by hand in all three methods, so a new
 * one must be added to each.
 */
#include "gui/style.h"

namespace gui {

void TextStyleRefinement::apply_to(TextStyle& s) const
{
    if (font_family)
        s.font_family = *font_family;
    if (font_features)
        s.font_features = *font_features;
    if (font_fallbacks)
        s.font_fallbacks = *font_fallbacks;
    if (font_size)
        s.font_size = *font_size;
    if (font_weight)
        s.font_weight = *font_weight;
    if (font_style)
        s.font_style = *font_style;
    if (line_height)
        s.line_height = *line_height;
    if (color)
        s.color = *color;
    if (background)
        s.background = *background;
    if (underline)
        s.underline = *underline;
    if (strikethrough)
        s.strikethrough = *strikethrough;
    if (white_space)
        s.white_space = *white_space;
    // An outer optional holding an empty inner one clears the ellipsis; an unset outer one leaves
    // it alone.
    if (truncate)
        s.truncate = *truncate;
    if (align)
        s.align = *align;
}

void TextStyleRefinement::refine(TextStyleRefinement const& o)
{
    // Tests only the outer optional, so a truncate set to "no ellipsis" still overrides mine.
    auto take = [](auto& mine, auto const& theirs) {
        if (theirs)
            mine = theirs;
    };
    take(font_family, o.font_family);
    take(font_features, o.font_features);
    take(font_fallbacks, o.font_fallbacks);
    take(font_size, o.font_size);
    take(font_weight, o.font_weight);
    take(font_style, o.font_style);
    take(line_height, o.line_height);
    take(color, o.color);
    take(background, o.background);
    take(underline, o.underline);
    take(strikethrough, o.strikethrough);
    take(white_space, o.white_space);
    take(truncate, o.truncate);
    take(align, o.align);
}

bool TextStyleRefinement::empty() const
{
    return !font_family && !font_features && !font_fallbacks && !font_size && !font_weight && !font_style && !line_height && !color
        && !background && !underline && !strikethrough && !white_space && !truncate && !align;
}

}
