#include "app/kit/edge.h"

#include <algorithm>

#include "gui/canvas.h"
#include "gui/window.h"

namespace edge {

Band const BANDS[6] = {
    { 1.0f, 0.6796f, 1.0f },
    { 1.7321f, 0.576f, 0.6796f },
    { 2.2361f, 0.4917f, 0.576f },
    { 2.6458f, 0.4108f, 0.4917f },
    { 3.0f, 0.3086f, 0.4108f },
    { 3.3166f, 0.0f, 0.3086f },
};

float const CURVE[11] = { 1.0f, 0.983f, 0.941f, 0.847f, 0.689f, 0.483f, 0.286f, 0.136f, 0.053f, 0.027f, 0.0f };

namespace {

// Blurs the whole band with the band's strength as the radius, whole from the
// start value to the edge and fading out toward the band's inner end, so the
// stronger bands laid nearer the edge blur on top of it with no seam.
gui::Canvas band_blur(float strength, float start, bool top)
{
    gui::Canvas c = gui::canvas([](gui::Bounds, gui::Window&) {}, [strength, start, top](gui::Bounds bounds, gui::Window& window) {
        if (!bounds.is_empty() && strength > 0)
            window.paint_backdrop_blur(bounds, {}, strength, std::clamp(start, 0.0f, 1.0f), top ? 1.0f : 0.0f);
    });
    c.absolute().inset(0);
    return c;
}

}

gui::Div fade_element(gui::Hsla color, float angle, float from, float to)
{
    gui::Div d = gui::div();
    d.flex_grow(1).flex_shrink(1).flex_basis(0).bg(gui::linear_gradient(angle, { color.opacity(from), 0 }, { color.opacity(to), 1 }, gui::ColorSpace::Oklab));
    return d;
}

gui::Div fade_band(Band const& band, Edge edge)
{
    bool top = edge == Edge::Top;
    float ratio = band.share > 0 ? band.next_share / band.share : 0;
    gui::Div d = gui::div();
    d.absolute().left(0).right(0).h(gui::relative(band.share));
    if (top)
        d.top(0);
    else
        d.bottom(0);
    d.child(band_blur(band.strength, top ? ratio : 1 - ratio, top));
    return d;
}

gui::Div fade_layer(Edge edge, std::span<Band const> bands)
{
    gui::Div d = gui::div();
    d.absolute().inset(0);
    for (auto const& band : bands)
        d.child(fade_band(band, edge));
    return d;
}

gui::Div fade(gui::Hsla color, Edge edge, float height)
{
    bool top = edge == Edge::Top;
    gui::Hsla c = color.opacity(0.75f);
    gui::Div column = gui::div();
    column.absolute().inset(0).flex();
    if (top)
        column.flex_col();
    else
        column.flex_col_reverse();
    float angle = top ? 180.0f : 0.0f;
    for (int i = 0; i < 10; ++i)
        column.child(fade_element(c, angle, CURVE[i], CURVE[i + 1]));
    gui::Div strip = gui::div();
    strip.absolute().left(0).right(0).h(height);
    if (top)
        strip.top(0);
    else
        strip.bottom(0);
    strip.child(fade_layer(edge, BANDS)).child(std::move(column));
    return strip;
}

gui::Div fades(gui::Hsla color, float top, float bottom)
{
    gui::Div overlay = gui::div();
    overlay.absolute().inset(0);
    if (top > 0)
        overlay.child(fade(color, Edge::Top, std::min(top, 24.0f)));
    if (bottom > 0)
        overlay.child(fade(color, Edge::Bottom, std::min(bottom, 24.0f)));
    return overlay;
}

}
