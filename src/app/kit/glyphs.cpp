/*
 * Paints small shapes straight into the window, each path carrying the window's current content
 * mask. The branch glyph is laid out on a grid 16 units wide and scaled by the width of its bounds
 * alone, so the height has no effect. The card outline paints its fill before its stroke, which
 * keeps the border on top.
 */
#include "app/kit/glyphs.h"

#include <algorithm>

#include "app/kit/shapes.h"

namespace workspace::glyphs {

// A width of 20 gives 2 px; below a width of 12 the 1.2 px minimum applies.
float branch_stroke_width(float width) { return std::max(1.6f * width / 16, 1.2f); }

void paint_branch_glyph(gui::Bounds bounds, gui::Hsla color, gui::Window& window)
{
    float s = bounds.size.width / 16;
    float sw = branch_stroke_width(bounds.size.width);
    auto at = [&](float x, float y) { return gui::Point { bounds.origin.x + x * s, bounds.origin.y + y * s }; };
    gui::PathBuilder trunk;
    trunk.move_to(at(5, 5.5f));
    trunk.line_to(at(5, 10.5f));
    auto p = trunk.stroke(sw, color);
    p.mask = window.content_mask();
    window.paint_path(std::move(p));
    gui::PathBuilder branch;
    branch.move_to(at(11, 5.5f));
    branch.cubic_to(at(11, 8.5f), at(5, 8), at(5, 10.5f));
    auto b = branch.stroke(sw, color);
    b.mask = window.content_mask();
    window.paint_path(std::move(b));
    // Top left corners of rings 4 units across. The upper ones end at 1.5 + 4 = 5.5 and the lower
    // one begins at 10.5, just where the lines start and stop.
    for (auto corner : { at(3, 1.5f), at(3, 10.5f), at(9, 1.5f) }) {
        gui::Quad ring;
        ring.bounds = { corner, { 4 * s, 4 * s } };
        ring.border_color = color;
        ring.border_widths = gui::Edges<float>::all(sw);
        ring.corner_radii = gui::Corners<float>::all(2 * s);
        window.paint_quad(ring);
    }
}

void paint_card_outline(gui::Bounds bounds, CardOutline const& outline, gui::Window& window)
{
    if (outline.fill) {
        gui::PathBuilder path;
        ui::badge_path(path, bounds, outline.corner_radius, 0);
        auto p = path.fill(outline.fill_color);
        p.mask = window.content_mask();
        window.paint_path(std::move(p));
    }
    if (outline.stroke) {
        gui::PathBuilder path;
        ui::badge_path(path, bounds, outline.corner_radius, outline.stroke_width / 2);
        auto p = path.stroke(outline.stroke_width, outline.stroke_color);
        p.mask = window.content_mask();
        window.paint_path(std::move(p));
    }
}

}
